#include <winsock2.h>
#include <ws2tcpip.h>

#include <fstream>
#include <mutex>
#include <stdexcept>

#include "tests/support/server_broker_client.h"

namespace ulvek::testing::broker {
namespace {

unsigned short BrokerPort() {
  std::ifstream file(std::string(ULVEK_BINARY_DIR) + "/server-broker.port");
  unsigned port = 0;
  if (!(file >> port) || port == 0 || port > 65535) {
    throw std::runtime_error(
        "no server broker: run the Windows tests through CTest, which starts it "
        "(tests/windows/server_broker.sh)");
  }
  return static_cast<unsigned short>(port);
}

void StartWinsock() {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Where the value of `"name":` starts, past blanks; npos when absent.
std::size_t ValueStart(const std::string& answer, std::string_view name) {
  const std::string key = "\"" + std::string(name) + "\":";
  std::size_t at = answer.find(key);
  if (at == std::string::npos) return at;
  at += key.size();
  while (at < answer.size() && answer[at] == ' ') ++at;
  return at;
}

}  // namespace

std::string Ask(const std::string& request) {
  StartWinsock();
  const SOCKET link = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (link == INVALID_SOCKET) throw std::runtime_error("cannot make a socket for the broker");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(BrokerPort());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(link, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    closesocket(link);
    throw std::runtime_error("cannot reach the server broker");
  }
  const std::string line = request + "\n";
  for (std::size_t sent = 0; sent < line.size();) {
    const int n = send(link, line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[4096];
  for (int n; (n = recv(link, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  closesocket(link);
  if (answer.empty()) throw std::runtime_error("the server broker gave no answer");
  return answer;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;  // UTF-8 passes as it is
    }
  }
  return out + "\"";
}

std::string QuoteAll(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + Quote(texts[i]);
  return out + "]";
}

std::optional<long long> NumberField(const std::string& answer, std::string_view name) {
  std::size_t at = ValueStart(answer, name);
  if (at == std::string::npos) return std::nullopt;
  const bool negative = at < answer.size() && answer[at] == '-';
  if (negative) ++at;
  if (at >= answer.size() || answer[at] < '0' || answer[at] > '9') return std::nullopt;
  long long value = 0;
  for (; at < answer.size() && answer[at] >= '0' && answer[at] <= '9'; ++at) {
    value = value * 10 + (answer[at] - '0');
  }
  return negative ? -value : value;
}

std::optional<std::string> StringField(const std::string& answer, std::string_view name) {
  std::size_t at = ValueStart(answer, name);
  if (at == std::string::npos || at >= answer.size() || answer[at] != '"') return std::nullopt;
  std::string out;
  unsigned pendingHigh = 0;
  for (++at; at < answer.size() && answer[at] != '"'; ++at) {
    if (answer[at] != '\\') {
      out += answer[at];
      continue;
    }
    const char kind = answer[++at];
    switch (kind) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        const unsigned code = std::stoul(answer.substr(at + 1, 4), nullptr, 16);
        at += 4;
        if (code >= 0xD800 && code < 0xDC00) {
          pendingHigh = code;
        } else if (code >= 0xDC00 && code < 0xE000 && pendingHigh != 0) {
          AppendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (code - 0xDC00));
          pendingHigh = 0;
        } else {
          AppendUtf8(out, code);
        }
        break;
      }
      default:
        out += kind;
        break;
    }
  }
  return out;
}

bool TrueField(const std::string& answer, std::string_view name) {
  const std::size_t at = ValueStart(answer, name);
  return at != std::string::npos && answer.compare(at, 4, "true") == 0;
}

}  // namespace ulvek::testing::broker
