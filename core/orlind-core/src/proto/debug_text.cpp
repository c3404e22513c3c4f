#include "proto/debug_text.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include <array>

#include "proto/text.h"

namespace orlind::proto {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

constexpr std::size_t kMaxOutput = 4096;
constexpr int kMaxList = 16;
constexpr int kMaxDepth = 12;

// Strings that are safe to show: user identifiers and software descriptions.
bool shown_in_clear(const FieldDescriptor& f) {
  const std::string& n = f.name();
  if (n.ends_with("user_id") || n.ends_with("user_ids")) return true;
  static constexpr std::array<std::string_view, 8> kPlain = {
      "platform", "version", "model", "mime_type", "agent_version", "lang", "status", "kind"};
  for (auto p : kPlain) {
    if (n == p) return true;
  }
  return false;
}

std::string camel(std::string_view snake) {
  std::string out;
  bool up = true;
  for (char c : snake) {
    if (c == '_') {
      up = true;
      continue;
    }
    out.push_back(up && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    up = false;
  }
  return out;
}

class Printer {
 public:
  std::string take() { return std::move(out_); }

  void message(const Message& m, int depth) {
    const Descriptor* d = m.GetDescriptor();
    out_ += d->name();
    if (depth > kMaxDepth) {
      out_ += "{...}";
      return;
    }
    out_ += '{';
    const Reflection* r = m.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    r->ListFields(m, &fields);
    bool first = true;
    for (const FieldDescriptor* f : fields) {
      if (full()) break;
      if (!first) out_ += ", ";
      first = false;
      out_ += f->name();
      out_ += ": ";
      if (f->is_repeated()) {
        const int n = r->FieldSize(m, f);
        out_ += '[';
        for (int i = 0; i < n && i < kMaxList; ++i) {
          if (i > 0) out_ += ", ";
          value(m, *r, *f, i, depth);
        }
        if (n > kMaxList) out_ += ", ... " + std::to_string(n - kMaxList) + " more";
        out_ += ']';
      } else {
        value(m, *r, *f, -1, depth);
      }
    }
    const auto& unknown = r->GetUnknownFields(m);
    if (unknown.field_count() > 0) {
      if (!first) out_ += ", ";
      out_ += "<" + std::to_string(unknown.field_count()) + " unknown>";
    }
    out_ += '}';
  }

 private:
  bool full() const { return out_.size() >= kMaxOutput; }

  void value(const Message& m, const Reflection& r, const FieldDescriptor& f, int i, int depth) {
    const bool rep = i >= 0;
    switch (f.cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        out_ += std::to_string(rep ? r.GetRepeatedInt32(m, &f, i) : r.GetInt32(m, &f));
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        out_ += std::to_string(rep ? r.GetRepeatedInt64(m, &f, i) : r.GetInt64(m, &f));
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        out_ += std::to_string(rep ? r.GetRepeatedUInt32(m, &f, i) : r.GetUInt32(m, &f));
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        out_ += std::to_string(rep ? r.GetRepeatedUInt64(m, &f, i) : r.GetUInt64(m, &f));
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        out_ += std::to_string(rep ? r.GetRepeatedDouble(m, &f, i) : r.GetDouble(m, &f));
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        out_ += std::to_string(rep ? r.GetRepeatedFloat(m, &f, i) : r.GetFloat(m, &f));
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        out_ += (rep ? r.GetRepeatedBool(m, &f, i) : r.GetBool(m, &f)) ? "true" : "false";
        break;
      case FieldDescriptor::CPPTYPE_ENUM: {
        const int v = rep ? r.GetRepeatedEnumValue(m, &f, i) : r.GetEnumValue(m, &f);
        const auto* ev = f.enum_type()->FindValueByNumber(v);
        out_ += ev != nullptr ? ev->name() : std::to_string(v);
        break;
      }
      case FieldDescriptor::CPPTYPE_STRING: {
        std::string scratch;
        const std::string& s =
            rep ? r.GetRepeatedStringReference(m, &f, i, &scratch) : r.GetStringReference(m, &f, &scratch);
        if (f.type() == FieldDescriptor::TYPE_BYTES) {
          out_ += "<" + std::to_string(s.size()) + " bytes>";
        } else if (shown_in_clear(f)) {
          out_ += '"';
          out_ += text::cut_chars(s, 128);
          out_ += '"';
        } else {
          out_ += "<" + std::to_string(text::count_chars(s)) + " chars>";
        }
        break;
      }
      case FieldDescriptor::CPPTYPE_MESSAGE:
        message(rep ? r.GetRepeatedMessage(m, &f, i) : r.GetMessage(m, &f), depth + 1);
        break;
    }
  }

  std::string out_;
};

}  // namespace

std::string debug_text(const Message& message) {
  Printer p;
  p.message(message, 0);
  std::string out = p.take();
  if (out.size() > kMaxOutput) {
    // Cut on a character boundary: user ids are shown in clear.
    out.resize(kMaxOutput);
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    out += "...";
  }
  return out;
}

std::string variant_name(const Message& message, std::string_view oneof) {
  const auto* o = message.GetDescriptor()->FindOneofByName(std::string(oneof));
  if (o == nullptr) return "none";
  const auto* f = message.GetReflection()->GetOneofFieldDescriptor(message, o);
  if (f == nullptr) return "none";
  return camel(f->name());
}

}  // namespace orlind::proto
