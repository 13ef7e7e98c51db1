#pragma once
// The files of a file manager's clipboard content ("text/uri-list"); shell/clipboard reads it.
#include <string>
#include <string_view>
#include <vector>

namespace pallwyn::files {

// The local paths of a URI list's "file:" entries, in order; other entries are left out.
std::vector<std::string> paths_of_uri_list(const std::vector<std::string>& uris);

}  // namespace pallwyn::files
