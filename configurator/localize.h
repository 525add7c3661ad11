// English texts for the configurator's panels, from a language file in INI text.
#pragma once

// Replaces the texts of `panel`, of every child panel and tab page below it and of its menu bar
// by those the language file holds for their constant names. 0 on success; negative when the
// file is missing, unreadable or not a language file, in which case nothing changes.
int LocalizePanel(int panel, const char* languageFile);
