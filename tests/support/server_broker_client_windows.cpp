/*
 * Sends one-line JSON requests to a broker on the loopback address and picks fields out of its
 * reply. Ask opens a new connection for each request, to the port named in a file in the build
 * folder. The quoting functions build the request text; the field readers search the reply for the
 * key's text instead of parsing it, which suits flat objects only.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <fstream>
#include <mutex>
#include <stdexcept>

#include "tests/support/json_string_reader.h"
#include "tests/support/server_broker_client.h"

namespace ulvek::testing::broker {
namespace {

unsigned short BrokerPort() {
  std::ifstream file(std::string(ULVEK_BINARY_DIR) + "/server-broker.port");
  unsigned port = 0;
  // A missing file, text that is no number, zero and anything above 65535 all end here, so the
  // cast below loses nothing.
  if (!(file >> port) || port == 0 || port > 65535) {
    throw std::runtime_error(
        "no server broker: run the Windows tests through CTest, which starts it "
        "(tests/windows/server_broker.sh)");
  }
  return static_cast<unsigned short>(port);
}

void StartWinsock() {
  // Winsock must be started before the first socket call; the flag lets repeated or concurrent
  // calls of Ask start it just once.
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// Where the value of `"name":` starts, past blanks; npos when absent.
std::size_t ValueStart(const std::string& answer, std::string_view name) {
  // The colon must follow the closing quote directly. For the name id in {"id": 7}, the key is
  // found at 1 and ends at 6, and skipping the blank gives 7.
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
  // send may take only part of the line, so each round goes on from the first unsent byte.
  for (std::size_t sent = 0; sent < line.size();) {
    const int n = send(link, line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[4096];
  // The answer carries no length: it ends when the other side closes the connection.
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
  // At least one digit is required, so null, a string or a lone minus sign gives nothing instead
  // of zero.
  if (at >= answer.size() || answer[at] < '0' || answer[at] > '9') return std::nullopt;
  long long value = 0;
  for (; at < answer.size() && answer[at] >= '0' && answer[at] <= '9'; ++at) {
    value = value * 10 + (answer[at] - '0');
  }
  return negative ? -value : value;
}

std::optional<std::string> StringField(const std::string& answer, std::string_view name) {
  std::size_t at = ValueStart(answer, name);
  if (at == std::string::npos) return std::nullopt;
  return ReadJsonString(answer, at);
}

bool TrueField(const std::string& answer, std::string_view name) {
  const std::size_t at = ValueStart(answer, name);
  return at != std::string::npos && answer.compare(at, 4, "true") == 0;
}

}  // namespace ulvek::testing::broker
