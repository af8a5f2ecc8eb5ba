/*
 * Provides the server object by messages to the broker: construction sends a start request and
 * keeps the id and port from the reply, and later calls name the server by that id. A brokerId_ of
 * 0 means no running server, and output() then gives the text that stop() kept. mutex_ is held
 * across these later requests, so the id cannot be cleared between its check and its use.
 */
#include <stdexcept>

#include "tests/support/server_broker_client.h"
#include "tests/support/server_process.h"

namespace ulvek::testing {
namespace {

std::string StartRequest(const std::vector<std::string>& argv, unsigned short port) {
  // Port 0 means that the server announces its own port, and is sent as null; 8080 is sent as the
  // number.
  return "{\"start\": " + broker::QuoteAll(argv) +
         ", \"port\": " + (port == 0 ? std::string("null") : std::to_string(port)) + "}";
}

}  // namespace

ServerProcess::ServerProcess(std::vector<std::string> argv) : ServerProcess(std::move(argv), 0) {}

ServerProcess::ServerProcess(std::vector<std::string> argv, unsigned short port)
    : argv_(std::move(argv)) {
  if (argv_.empty()) throw std::runtime_error("ServerProcess needs a program to start");
  const std::string answer = broker::Ask(StartRequest(argv_, port));
  const auto id = broker::NumberField(answer, "id");
  const auto announced = broker::NumberField(answer, "port");
  // Both fields are needed. When the reply has no output field either, the raw reply goes into the
  // message.
  if (!id || !announced) {
    throw std::runtime_error("server " + argv_[0] + " did not start; it printed:\n" +
                             broker::StringField(answer, "output").value_or(answer));
  }
  brokerId_ = static_cast<int>(*id);
  port_ = static_cast<unsigned short>(*announced);
}

ServerProcess::~ServerProcess() {
  // Ask throws when the broker cannot be reached, and an exception leaving a destructor would end
  // the test process.
  try {
    stop();
  } catch (const std::exception&) {
    // The broker is gone; so are its servers.
  }
}

unsigned short ServerProcess::port() const { return port_; }

std::string ServerProcess::output() const {
  std::lock_guard lock(mutex_);
  if (brokerId_ == 0) return output_;
  const std::string answer = broker::Ask("{\"output\": " + std::to_string(brokerId_) + "}");
  return broker::StringField(answer, "output").value_or(std::string());
}

bool ServerProcess::running() const {
  std::lock_guard lock(mutex_);
  if (brokerId_ == 0) return false;
  return broker::TrueField(broker::Ask("{\"output\": " + std::to_string(brokerId_) + "}"),
                           "running");
}

void ServerProcess::stop() {
  std::lock_guard lock(mutex_);
  if (brokerId_ == 0) return;
  // Keep what it printed, for output() after the stop.
  const std::string id = std::to_string(brokerId_);
  output_ = broker::StringField(broker::Ask("{\"output\": " + id + "}"), "output").value_or("");
  broker::Ask("{\"stop\": " + id + "}");
  // Cleared only after both requests, so if one of them throws, a later stop() tries again.
  brokerId_ = 0;
}

}  // namespace ulvek::testing
