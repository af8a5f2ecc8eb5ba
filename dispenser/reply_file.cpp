#include "dispenser/reply_file.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <rapidxml.hpp>

namespace ulvek {
namespace {

using Node = rapidxml::xml_node<char>;

std::string TextOf(const Node& node) { return std::string(node.value(), node.value_size()); }

// The document's first element; the parser drops the byte-order mark, the declaration, comments,
// processing instructions and the document type before it under its default flags.
const Node* FirstElement(const Node& parent) {
  for (const Node* node = parent.first_node(); node != nullptr; node = node->next_sibling()) {
    if (node->type() == rapidxml::node_element) return node;
  }
  return nullptr;
}

DispenserReply ReadParsedReply(const rapidxml::xml_document<char>& document) {
  DispenserReply reply;
  const Node* root = FirstElement(document);
  if (root == nullptr) return reply;
  // White space before the record makes no node; anything else (text, CDATA) does, and then the
  // reply is not one the dispenser writes.
  const Node* record = root->first_node();
  if (record == nullptr || record->type() != rapidxml::node_element) return reply;

  const Node* acknowledge = record->first_node("acknowledge");
  if (acknowledge == nullptr) return reply;
  reply.acknowledge = TextOf(*acknowledge);
  reply.acknowledged = reply.acknowledge == "ACK";
  if (!reply.acknowledged) {
    const Node* comment = record->first_node("comment");
    if (comment == nullptr) return reply;
    reply.comment = TextOf(*comment);
  }
  reply.readable = true;
  return reply;
}

}  // namespace

DispenserReply ParseDispenserReply(std::string_view text) {
  // The parser works in place on zero-terminated text, so one byte of the buffer is the
  // terminator. A reply that does not fit is refused whole rather than parsed cut short, and so is
  // one with a NUL byte inside, which the parser would take for the end.
  if (text.empty() || text.size() >= kReplyBufferSize ||
      text.find('\0') != std::string_view::npos) {
    return {};
  }
  std::array<char, kReplyBufferSize> buffer{};
  std::memcpy(buffer.data(), text.data(), text.size());

  // The document carries a 64 KiB node pool; keep it off the caller's stack.
  auto document = std::make_unique<rapidxml::xml_document<char>>();
  try {
    document->parse<0>(buffer.data());
  } catch (const rapidxml::parse_error&) {
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
  return ReadParsedReply(*document);
}

}  // namespace ulvek
