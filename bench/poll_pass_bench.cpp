// One pass of the reply monitor against the simulated dispenser: the first, which walks from the
// root into the transfer folder, and the steady passes after it, which list that folder only.
#include <cstdio>
#include <fstream>

#include "bench/bench_support.h"
#include "bench/quiet_front_end.h"
#include "session/dispenser_session.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/simulated_dispenser.h"

namespace ulvek::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int kSteadyPasses = 30;

double TimedPass(DispenserSession& session) {
  const auto start = Clock::now();
  session.Poll();
  if (!session.WaitIdle(10s)) Fail("a poll pass did not end");
  return Milliseconds(Clock::now() - start);
}

int Run() {
  testing::ScratchFolder work;
  testing::SimulatorOptions simulatorOptions;
  simulatorOptions.type = 2;
  testing::SimulatedDispenser dispenser(simulatorOptions);
  // What the transfer folder holds after a version was sent.
  std::ofstream(dispenser.transferFolder() / "demo-fw-2.1.zip.gz") << std::string(65536, 'g');
  std::ofstream(dispenser.transferFolder() / "demo-fw-2.1.zip.ai") << std::string(1024, 'a');

  QuietFrontEnd frontEnd;
  SessionOptions options;
  options.deploy = DemoDeploySettings();
  options.localFolder = work.path();
  DispenserSession session(options, frontEnd);
  session.Connect(ConnectRequest{
      EndpointOf("127.0.0.1", std::to_string(dispenser.port())), FindDispenserType(2), {}});
  if (!frontEnd.WaitFor(SessionStep::kConnect, 10s)) Fail("cannot connect to the simulator");

  const double first = TimedPass(session);
  std::vector<double> steady;
  steady.reserve(kSteadyPasses);
  for (int i = 0; i < kSteadyPasses; ++i) steady.push_back(TimedPass(session));
  const double median = Median(steady);
  std::printf(
      "poll pass: first (walk / -> /home/ulvek/Transfer) %.1f ms   steady median %.1f ms, "
      "max %.1f ms over %d passes   (target steady < 20 ms: %s)\n",
      first, median, Maximum(steady), kSteadyPasses, Meets(median < 20.0));
  return 0;
}

}  // namespace
}  // namespace ulvek::bench

int main() { return ulvek::bench::Run(); }
