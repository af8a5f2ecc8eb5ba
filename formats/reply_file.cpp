#include "formats/reply_file.h"

#include <algorithm>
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

// Tab, CR and LF are the only C0 controls XML allows, raw or as a character reference.
bool HoldsControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n';
  });
}

// Every name, value and attribute of the tree below `node` holds only characters XML allows; the
// parser replaces references such as "&#0;" without looking at what they stand for.
bool HoldsOnlyXmlCharacters(const Node& node) {
  if (HoldsControlCharacter({node.name(), node.name_size()}) ||
      HoldsControlCharacter({node.value(), node.value_size()})) {
    return false;
  }
  for (auto* attribute = node.first_attribute(); attribute != nullptr;
       attribute = attribute->next_attribute()) {
    if (HoldsControlCharacter({attribute->value(), attribute->value_size()})) return false;
  }
  for (const Node* child = node.first_node(); child != nullptr; child = child->next_sibling()) {
    if (!HoldsOnlyXmlCharacters(*child)) return false;
  }
  return true;
}

// Exactly one node at the top, the root element: the default flags make no nodes of the prolog.
bool HasOneRootElement(const rapidxml::xml_document<char>& document) {
  const Node* root = document.first_node();
  return root != nullptr && root->type() == rapidxml::node_element &&
         root->next_sibling() == nullptr;
}

DispenserReply ReadParsedReply(const rapidxml::xml_document<char>& document,
                               ReplyEncoding encoding) {
  DispenserReply reply;
  reply.encoding = encoding;
  if (!HasOneRootElement(document) || !HoldsOnlyXmlCharacters(document)) return reply;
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
    // Kept as the dispenser wrote it; shown in the encoding it declared, else UTF-8 or GBK.
    reply.comment = TextOf(*comment);
    reply.shownComment = ShownReplyText(reply.comment, encoding);
  }
  reply.readable = true;
  return reply;
}

}  // namespace

DispenserReply ParseDispenserReply(std::string_view text) {
  // The parser works in place on zero-terminated text, so one byte of the buffer is the
  // terminator. A reply that does not fit is refused whole rather than parsed cut short, and so is
  // one with a NUL byte or another control inside, which the parser would pass on or take for the
  // end.
  if (text.empty() || text.size() >= kReplyBufferSize || HoldsControlCharacter(text)) return {};
  std::array<char, kReplyBufferSize> buffer{};
  std::memcpy(buffer.data(), text.data(), text.size());

  // The document carries a 64 KiB node pool; keep it off the caller's stack.
  auto document = std::make_unique<rapidxml::xml_document<char>>();
  try {
    // The default flags, plus the check that each closing tag names the element it closes.
    document->parse<rapidxml::parse_validate_closing_tags>(buffer.data());
  } catch (const rapidxml::parse_error&) {
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
  return ReadParsedReply(*document, DeclaredEncoding(text));
}

}  // namespace ulvek
