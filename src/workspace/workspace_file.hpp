#pragma once
// "workspace.json": the projects, settings and tab groups the page arranges. The back end
// checks two members and stores the rest as received, member order included.
#include <filesystem>

#include "json/json.hpp"
#include "lib/error.hpp"
#include "workspace/document_file.hpp"

namespace pallwyn::workspace {

inline constexpr std::string_view kWorkspaceFile = "workspace.json";
inline constexpr std::string_view kNotesFile = "notes.json";

// {"version": 1, "projects": [], "settings": {}}
Json default_workspace();
// "projects" must be an array; a whole "version" of 2 or more came from a newer program.
VoidResult validate_workspace(const Json& doc);
const DocumentKind& workspace_kind();

Result<Json> load_workspace_file(const std::filesystem::path& data_dir);
VoidResult save_workspace_file(const std::filesystem::path& data_dir, const Json& doc);

// {"version": 1, "nodes": []}
Json default_notes();
VoidResult validate_notes(const Json& doc);
const DocumentKind& notes_kind();

Result<Json> load_notes_file(const std::filesystem::path& data_dir);
VoidResult save_notes_file(const std::filesystem::path& data_dir, const Json& doc);

}  // namespace pallwyn::workspace
