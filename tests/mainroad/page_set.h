// The configurator's main panel with its parameter and status pages, loaded from the built
// "QD57.uir" through the user-interface layer (offscreen), with the page handles filled in
// as the program's start-up fills them.
#pragma once

namespace mainroad {

// Binds the user-interface layer once (offscreen) and loads the main panel; false on failure.
bool LoadPageSet();

}  // namespace mainroad
