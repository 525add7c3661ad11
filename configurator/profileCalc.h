// The motion-profile calculator's panel.
#pragma once

namespace quillon {

extern int ProfileHandle;
void InitProfilePanel();

}  // namespace quillon
