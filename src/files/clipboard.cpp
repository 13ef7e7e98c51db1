#include "files/clipboard.hpp"

#include <glib.h>

#include "text/utf8.hpp"

namespace pallwyn::files {

std::vector<std::string> paths_of_uri_list(const std::vector<std::string>& uris) {
  std::vector<std::string> out;
  for (const auto& uri : uris) {
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!path) continue;
    out.push_back(utf8_lossy(path));
    g_free(path);
  }
  return out;
}

}  // namespace pallwyn::files
