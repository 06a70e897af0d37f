#pragma once
// The fixed table of the other tools whose content a profile can take in: the
// importer detection lists the rows whose mod is installed (a ".jar" in the
// profile's "mods" whose lower-cased name holds a keyword), and the direct
// import copies picked files into a row's folder. One table serves both.

#include <array>
#include <string_view>
#include <vector>

namespace qx::minecraft {

struct ModImporter {
  std::string_view id;
  // Also the name of the picker's file filter.
  std::string_view modName;
  // The action's caption; the picker's title starts with it.
  std::string_view label;
  // Lower-case words matched against lower-cased ".jar" names by the detection.
  std::vector<std::string_view> keywords;
  // Below the profile's game folder, '/' between parts.
  std::string_view targetRelDir;
  // Lower case, without the dot: the picker's filter and the filter for the
  // entries of unpacked archives.
  std::vector<std::string_view> extensions;
};

inline const std::array<ModImporter, 8> kModImporters = {{
    {"litematica",
     "Litematica / Schematics",
     "Import Schematics",
     {"litematica", "forgematica", "syncmatica", "schematica", "create", "structurize",
      "effortless"},
     "schematics",
     {"litematic", "schem", "schematic", "nbt", "zip"}},
    {"worldedit",
     "WorldEdit / FAWE",
     "Import WE Schematics",
     {"worldedit", "fawe"},
     "config/worldedit/schematics",
     {"schem", "schematic", "litematic", "zip"}},
    {"axiom",
     "Axiom",
     "Import Blueprints",
     {"axiom"},
     "config/axiom/blueprints",
     {"bp", "litematic", "schem", "schematic", "zip"}},
    {"replaymod",
     "ReplayMod",
     "Import Replays",
     {"replaymod"},
     "replay_recordings",
     {"mcpr", "zip"}},
    {"flashback",
     "Flashback",
     "Import Flashback Replays",
     {"flashback"},
     "flashback/replays",
     {"zip"}},
    {"emotecraft",
     "Emotecraft",
     "Import Emotes",
     {"emotecraft"},
     "emotes",
     {"emotecraft", "json", "zip"}},
    {"voicechat",
     "Voice / Audio Player",
     "Import Audio Clips",
     {"audioplayer", "soundboard", "voicechat", "plasmovoice"},
     "audio",
     {"mp3", "wav", "ogg", "zip"}},
    {"xaero", "Xaero's Map", "Import Map Data", {"xaero"}, "xaero", {"zip"}},
}};

// The row with exactly this id (case-sensitive), or null.
inline const ModImporter* find_mod_importer(std::string_view id) {
  for (const ModImporter& row : kModImporters)
    if (row.id == id) return &row;
  return nullptr;
}

}  // namespace qx::minecraft
