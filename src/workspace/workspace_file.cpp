#include "workspace/workspace_file.hpp"

#include "i18n/translate.hpp"

namespace pallwyn::workspace {
namespace {

bool has_array(const Json& doc, std::string_view key) {
  if (!doc.is_object()) return false;
  const auto it = doc.find(key);
  return it != doc.end() && it->is_array();
}

}  // namespace

Json default_workspace() {
  Json doc = Json::object();
  doc["version"] = 1;
  doc["projects"] = Json::array();
  doc["settings"] = Json::object();
  return doc;
}

VoidResult validate_workspace(const Json& doc) {
  if (!has_array(doc, "projects"))
    return fail(AppError::msg(tr("workspace inválido: campo 'projects' ausente")));
  if (const auto v = whole_version(doc); v && *v >= 2)
    return fail(AppError::msg(
        tr("workspace versão {} foi criado por uma versão mais nova do Pallwyn", *v)));
  return {};
}

const DocumentKind& workspace_kind() {
  static const DocumentKind kind{kWorkspaceFile, Layout::Pretty, validate_workspace,
                                 default_workspace};
  return kind;
}

Result<Json> load_workspace_file(const std::filesystem::path& data_dir) {
  return load_document(data_dir, workspace_kind());
}

VoidResult save_workspace_file(const std::filesystem::path& data_dir, const Json& doc) {
  return save_document(data_dir, workspace_kind(), doc);
}

Json default_notes() {
  Json doc = Json::object();
  doc["version"] = 1;
  doc["nodes"] = Json::array();
  return doc;
}

VoidResult validate_notes(const Json& doc) {
  if (!has_array(doc, "nodes"))
    return fail(AppError::msg(tr("notas inválidas: campo 'nodes' ausente")));
  if (const auto v = whole_version(doc); v && *v >= 2)
    return fail(AppError::msg(tr("as notas foram salvas por uma versão mais nova do Pallwyn")));
  return {};
}

const DocumentKind& notes_kind() {
  static const DocumentKind kind{kNotesFile, Layout::Compact, validate_notes, default_notes};
  return kind;
}

Result<Json> load_notes_file(const std::filesystem::path& data_dir) {
  return load_document(data_dir, notes_kind());
}

VoidResult save_notes_file(const std::filesystem::path& data_dir, const Json& doc) {
  return save_document(data_dir, notes_kind(), doc);
}

}  // namespace pallwyn::workspace
