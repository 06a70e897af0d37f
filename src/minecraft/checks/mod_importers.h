#pragma once
// The fixed table of other mods' content folders (schematics, blueprints,
// replays, emotes, audio clips, map data). The importer detection lists the
// rows whose mod a profile has installed; the direct import copies files into
// a row's folder. Both read this one table, row for row.

#include <array>
#include <span>
#include <string_view>

namespace qx::minecraft {

struct ModImporter {
  std::string_view id;                           // the page's "importerId"
  std::string_view mod_name;                     // display name; also the picker's filter name
  std::string_view label;                        // caption of the import action
  std::span<const std::string_view> keywords;    // lower-case fragments of archive names
  std::string_view target_rel_dir;               // under the game folder, parts joined with "/"
  std::span<const std::string_view> extensions;  // lower case, without the dot
};

namespace importer_lists {
inline constexpr std::string_view kLitematicaKeywords[] = {
    "litematica", "forgematica", "syncmatica", "schematica", "create", "structurize", "effortless"};
inline constexpr std::string_view kLitematicaExtensions[] = {"litematic", "schem", "schematic",
                                                             "nbt", "zip"};
inline constexpr std::string_view kWorldEditKeywords[] = {"worldedit", "fawe"};
inline constexpr std::string_view kWorldEditExtensions[] = {"schem", "schematic", "litematic",
                                                            "zip"};
inline constexpr std::string_view kAxiomKeywords[] = {"axiom"};
inline constexpr std::string_view kAxiomExtensions[] = {"bp", "litematic", "schem", "schematic",
                                                        "zip"};
inline constexpr std::string_view kReplayModKeywords[] = {"replaymod"};
inline constexpr std::string_view kReplayModExtensions[] = {"mcpr", "zip"};
inline constexpr std::string_view kFlashbackKeywords[] = {"flashback"};
inline constexpr std::string_view kZipOnly[] = {"zip"};
inline constexpr std::string_view kEmotecraftKeywords[] = {"emotecraft"};
inline constexpr std::string_view kEmotecraftExtensions[] = {"emotecraft", "json", "zip"};
inline constexpr std::string_view kVoicechatKeywords[] = {"audioplayer", "soundboard", "voicechat",
                                                          "plasmovoice"};
inline constexpr std::string_view kVoicechatExtensions[] = {"mp3", "wav", "ogg", "zip"};
inline constexpr std::string_view kXaeroKeywords[] = {"xaero"};
}  // namespace importer_lists

// In the order the page lists them.
inline constexpr std::array<ModImporter, 8> kModImporters = {{
    {"litematica", "Litematica / Schematics", "Import Schematics",
     importer_lists::kLitematicaKeywords, "schematics", importer_lists::kLitematicaExtensions},
    {"worldedit", "WorldEdit / FAWE", "Import WE Schematics", importer_lists::kWorldEditKeywords,
     "config/worldedit/schematics", importer_lists::kWorldEditExtensions},
    {"axiom", "Axiom", "Import Blueprints", importer_lists::kAxiomKeywords,
     "config/axiom/blueprints", importer_lists::kAxiomExtensions},
    {"replaymod", "ReplayMod", "Import Replays", importer_lists::kReplayModKeywords,
     "replay_recordings", importer_lists::kReplayModExtensions},
    {"flashback", "Flashback", "Import Flashback Replays", importer_lists::kFlashbackKeywords,
     "flashback/replays", importer_lists::kZipOnly},
    {"emotecraft", "Emotecraft", "Import Emotes", importer_lists::kEmotecraftKeywords, "emotes",
     importer_lists::kEmotecraftExtensions},
    {"voicechat", "Voice / Audio Player", "Import Audio Clips", importer_lists::kVoicechatKeywords,
     "audio", importer_lists::kVoicechatExtensions},
    {"xaero", "Xaero's Map", "Import Map Data", importer_lists::kXaeroKeywords, "xaero",
     importer_lists::kZipOnly},
}};

// The row with exactly this id (case-sensitive), or null.
constexpr const ModImporter* find_mod_importer(std::string_view id) {
  for (const ModImporter& row : kModImporters)
    if (row.id == id) return &row;
  return nullptr;
}

}  // namespace qx::minecraft
