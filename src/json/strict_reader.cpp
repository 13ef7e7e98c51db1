#include "json/strict_reader.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "json/sax_reader.hpp"
#include "json/wipe.hpp"
#include "lib/wiping.hpp"

namespace pallwyn::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view after(std::string_view text, std::string_view marker) {
  const auto at = text.find(marker);
  return at == std::string_view::npos ? std::string_view{} : text.substr(at + marker.size());
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix);
}

// Our wording for the reader's complaint. It reports, as nlohmann's parser does, the construct
// it was reading ("while parsing object key - ...") and either the lexer's message or the token
// it met.
std::string syntax_message(std::string_view what, bool at_eof, bool trailing) {
  const auto tail = after(what, "while parsing ");
  const auto dash = tail.find(" - ");
  const auto context = tail.substr(0, dash);
  const auto detail = dash == std::string_view::npos ? std::string_view{} : tail.substr(dash + 3);
  const bool lexer_error = starts_with(detail, "invalid ");

  if (trailing) return "trailing characters";
  if (at_eof && (lexer_error || starts_with(detail, "unexpected end of input"))) {
    if (starts_with(detail, "invalid string")) return "EOF while parsing a string";
    if (context == "array") return "EOF while parsing a list";
    if (starts_with(context, "object")) return "EOF while parsing an object";
    return "EOF while parsing a value";
  }
  if (lexer_error) {
    if (starts_with(detail, "invalid string: control character"))
      return "control character (\\u0000-\\u001F) found while parsing a string";
    if (starts_with(detail, "invalid string: ill-formed UTF-8")) return "invalid UTF-8 in string";
    if (starts_with(detail, "invalid string: surrogate")) return "lone surrogate in hex escape";
    if (starts_with(detail, "invalid string")) return "invalid escape";
    if (starts_with(detail, "invalid number")) return "invalid number";
    if (starts_with(detail, "invalid BOM")) return "invalid byte order mark";
    return "expected value";
  }
  if (context == "object key") return "key must be a string";
  if (context == "object separator") return "expected `:`";
  if (context == "object") return "expected `,` or `}`";
  if (context == "array") return "expected `,` or `]`";
  return "expected value";
}

// Builds the Json tree and, when asked, the SourceNode tree beside it.
class Builder {
 public:
  // `read` is how far the reader has taken the text, which is how the builder learns where
  // each value ends: SAX events carry no position of their own.
  Builder(std::string_view text, const std::size_t* read, bool track_source, bool refuse_duplicates,
          ValueLimit* limit = nullptr)
      : text_(text),
        read_(read),
        track_source_(track_source),
        refuse_duplicates_(refuse_duplicates),
        limit_(limit) {}

  // The SAX events (json/sax_reader.hpp).
  bool null() { return scalar(Json(nullptr), offset()); }
  bool boolean(bool v) { return scalar(Json(v), offset()); }
  bool number_integer(Json::number_integer_t v) { return scalar(Json(v), number_end()); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(Json(v), number_end()); }
  bool number_float(Json::number_float_t v, const Json::string_t&) {
    return scalar(Json(v), number_end());
  }
  bool string(Json::string_t& v) { return scalar(Json(std::move(v)), offset()); }
  bool binary(Json::binary_t&) { return false; }  // text never holds binary values
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& k) {
    key_end_ = offset();
    if (refuse_duplicates_ && repeated(k)) {
      fail_at("duplicate key " + Json(k).dump(-1, ' ', false, Json::error_handler_t::replace),
              key_end_);
      return false;
    }
    key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const Json::exception& ex) {
    // The reader's count is exact across its one byte of look-ahead and includes the end of
    // input once it has been reached, which is how "ran out of text" is told from "bad byte".
    const bool at_eof = position > text_.size();
    const std::size_t at = std::min(position, text_.size());
    if (ex.id == 406) {
      fail_at("number out of range", at);
    } else {
      fail_at(syntax_message(ex.what(), at_eof, root_done_ && stack_.empty()), at);
    }
    return false;
  }

  std::optional<AppError>& error() { return error_; }
  Json& root() { return root_; }
  SourceNode& root_source() { return root_source_; }

 private:
  struct Frame {
    Json* json;
    SourceNode* source;
  };

  // The keys seen in the open object at one depth, reused from object to object so checking
  // costs no allocation per object or per key. Equal hashes are confirmed against the members.
  struct KeysSeen {
    std::vector<std::size_t> hashes;       // member i's hash
    std::unordered_set<std::size_t> many;  // the same, once the object is large
    void clear() {
      hashes.clear();
      if (!many.empty()) many = {};
    }
  };
  static constexpr std::size_t kLinearKeys = 32;

  bool repeated(const std::string& k) {
    const auto depth = stack_.size() - 1;
    if (keys_.size() <= depth) keys_.resize(depth + 1);
    auto& seen = keys_[depth];
    const auto h = std::hash<std::string_view>{}(k);
    const Json::object_t::Container& members = stack_.back().json->get_ref<const Json::object_t&>();
    if (seen.hashes.size() < kLinearKeys) {
      for (std::size_t i = 0; i < seen.hashes.size(); ++i) {
        if (seen.hashes[i] == h && members[i].first == k) return true;
      }
    } else {
      if (seen.many.empty()) seen.many.insert(seen.hashes.begin(), seen.hashes.end());
      if (!seen.many.insert(h).second) {
        for (const auto& member : members) {
          if (member.first == k) return true;
        }
      }
    }
    seen.hashes.push_back(h);
    return false;
  }

  std::size_t offset() const { return *read_; }

  std::size_t number_end() const {
    const auto at = offset();
    return at > 0 && !is_digit(text_[at - 1]) ? at - 1 : at;
  }

  void fail_at(std::string message, std::size_t at) {
    error_ = AppError::json(with_position(message, LineIndex(text_).position(at)));
  }

  std::pair<Json*, SourceNode*> place(Json&& value, std::size_t end) {
    if (stack_.empty()) {
      root_ = std::move(value);
      root_source_.end = end;
      return {&root_, &root_source_};
    }
    Frame& top = stack_.back();
    SourceNode* source = nullptr;
    if (track_source_) {
      source = &top.source->children.emplace_back();
      source->end = end;
    }
    if (top.json->is_array()) {
      auto& array = top.json->get_ref<Json::array_t&>();
      return {&array.emplace_back(std::move(value)), source};
    }
    // Appended as a new member even when the key repeats: record readers decide about that.
    Json::object_t::Container& members = top.json->get_ref<Json::object_t&>();
    make_room_wiped(members);
    members.emplace_back(std::move(key_), std::move(value));
    if (track_source_) top.source->key_ends.push_back(key_end_);
    return {&members.back().second, source};
  }

  // Counts one more value; false (with the error set) when that passes the limit.
  bool counted() {
    if (limit_ == nullptr || ++values_ <= limit_->max_values) return true;
    limit_->reached = true;
    fail_at("more than " + std::to_string(limit_->max_values) + " values", offset());
    return false;
  }

  bool scalar(Json&& value, std::size_t end) {
    if (!counted()) return false;
    place(std::move(value), end);
    if (stack_.empty()) root_done_ = true;
    return true;
  }

  bool open(Json&& container) {
    if (!counted()) return false;
    if (stack_.size() >= kMaxDepth) {
      fail_at("recursion limit exceeded", offset());
      return false;
    }
    auto [json, source] = place(std::move(container), 0);
    stack_.push_back({json, source});
    if (refuse_duplicates_ && keys_.size() >= stack_.size()) keys_[stack_.size() - 1].clear();
    return true;
  }

  bool close() {
    if (track_source_) stack_.back().source->end = offset();
    stack_.pop_back();
    if (stack_.empty()) root_done_ = true;
    return true;
  }

  std::string_view text_;
  const std::size_t* read_;
  bool track_source_;
  bool refuse_duplicates_;
  Json root_;
  SourceNode root_source_;
  std::vector<Frame> stack_;
  std::string key_;
  std::size_t key_end_ = 0;
  std::vector<KeysSeen> keys_;  // per depth
  bool root_done_ = false;
  ValueLimit* limit_;
  std::size_t values_ = 0;
  std::optional<AppError> error_;
};

VoidResult read_into(Builder& builder, std::string_view text, std::size_t* read) {
  try {
    const bool ok = sax_read(text, builder, read);
    if (builder.error()) return fail(std::move(*builder.error()));
    if (!ok) return fail(AppError::json("invalid JSON"));
  } catch (const std::bad_alloc&) {
    return fail(AppError::json("out of memory while parsing"));
  } catch (const std::exception& e) {
    return fail(AppError::json(e.what()));
  }
  return {};
}

// A refused text may have been a secret one: what was built of it is wiped before it goes.
VoidResult run(Builder& builder, std::string_view text, std::size_t* read) {
  auto r = read_into(builder, text, read);
  if (!r) wipe_strings(builder.root());
  return r;
}

}  // namespace

void Document::wipe_strings() { json::wipe_strings(json_); }

Result<Document> parse_document(std::string_view text) {
  std::size_t read = 0;
  Builder builder(text, &read, true, false);
  if (auto r = run(builder, text, &read); !r) return fail(std::move(r.error()));
  Document doc;
  doc.json_ = std::move(builder.root());
  doc.source_ = std::move(builder.root_source());
  doc.lines_ = LineIndex(text);
  return doc;
}

Result<Json> parse_strict(std::string_view text) {
  std::size_t read = 0;
  Builder builder(text, &read, false, true);
  if (auto r = run(builder, text, &read); !r) return fail(std::move(r.error()));
  return std::move(builder.root());
}

Result<Json> parse_strict(std::string_view text, ValueLimit& limit) {
  limit.reached = false;
  std::size_t read = 0;
  Builder builder(text, &read, false, true, &limit);
  if (auto r = run(builder, text, &read); !r) return fail(std::move(r.error()));
  return std::move(builder.root());
}

}  // namespace pallwyn::json
