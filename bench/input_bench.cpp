// In-process cost of synthesized input: parsing a key combination, a whole keystroke action,
// the click blocker's decision, and a whole window-space click. The click sequence's clock and
// sleeper are replaced so that the figures are the driver's own work, not the 20 ms settle.
#include "BenchDriver.h"
#include "Dorvex/ClickBlocker.h"
#include "Dorvex/Methods.h"
#include "DorvexCore/DriverProtocol.h"
#include "DorvexCore/KeySpec.h"
#include "platform/sim/DefaultScenario.h"
#include "platform/sim/SimDesktop.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <sstream>

namespace {

using dorvex::Json;
using dorvex::platform::sim::SimDesktop;

// Reads the whole of one file from the source tree's examples/scenarios folder into a single
// string.
std::string exampleScenario(const std::string& name) {
    std::ifstream in(std::string(DORVEX_SOURCE_DIR) + "/examples/scenarios/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A simulated desktop built from the click-targets scenario; the click benchmarks below aim at
// window 701 in it and pass host pid 4000.
std::unique_ptr<SimDesktop> clickTargets() {
    dorvex::platform::sim::SimOptions options;
    options.scenarioText = exampleScenario("click-targets.json");
    return std::make_unique<SimDesktop>(std::move(options));
}

// Platform calls per iteration, from the desktop's own counters.
void countRoundTrips(benchmark::State& state, SimDesktop& desktop, int64_t before) {
    // The counter is the rise in the desktop's round trips spread over the iterations. For
    // example, 300 more round trips after 100 iterations report 3 per iteration.
    const int64_t after = desktop.stats()["roundTrips"].get<int64_t>();
    state.counters["roundTrips"] =
        static_cast<double>(after - before) / static_cast<double>(state.iterations());
}

void BM_ParseKeySpec(benchmark::State& state) {
    // The tables are built before the timed loop, so only parsing and the refusal check are
    // measured.
    dorvex::KeySpec::buildTables();
    for (auto _ : state) {
        auto parsed = dorvex::KeySpec::parseKeySpec("  Command + Shift + K ");
        bool blocked = dorvex::KeySpec::isBlockedShortcut("Command + Shift + K");
        benchmark::DoNotOptimize(parsed);
        benchmark::DoNotOptimize(blocked);
    }
}
BENCHMARK(BM_ParseKeySpec);

// Runs one protocol request line per iteration through the driver and reports its round trips.
void runLine(benchmark::State& state, SimDesktop& desktop, const std::string& line) {
    dorvex::bench::BenchDriver bench(desktop);
    double clock = 0;
    // Sleeping only moves this counter forward, so the driver's settle waits cost nothing while
    // its uptime still sees the time pass.
    bench.driver().uptime = [&] { return clock; };
    bench.driver().sleep = [&](double seconds) { clock += seconds; };
    // The line is parsed once, outside the loop, so the JSON parse is not part of the figure. The
    // dereference below needs the parse to have succeeded.
    const auto request = dorvex::DriverProtocol::parseRequestLine(line);
    // Read before the loop, so the counter covers only the timed requests.
    const int64_t before = desktop.stats()["roundTrips"].get<int64_t>();
    for (auto _ : state) {
        dorvex::handleRequest(bench.driver(), *request);
        benchmark::DoNotOptimize(bench.transport().last().size());
    }
    countRoundTrips(state, desktop, before);
    // Only the last reply is checked. A failing action marks the run as an error instead of
    // reporting the cost of its failure path.
    if (bench.transport().last().find("\"ok\":true") == std::string::npos) {
        state.SkipWithError("the action failed");
    }
}

void BM_KeystrokeAction(benchmark::State& state) {
    dorvex::platform::sim::SimOptions options;
    options.scenarioText = std::string(dorvex::platform::sim::defaultScenarioText());
    SimDesktop desktop(std::move(options));
    // A keystroke action that names 501 as the expected frontmost pid.
    runLine(state, desktop,
            R"({"jsonrpc":"2.0","id":"1","method":"automation.execute","params":{"action":)"
            R"({"actionType":"desktop_send_input","mode":"keystroke","key":"cmd+shift+t",)"
            R"("expectedFrontmostPid":501}}})");
}
BENCHMARK(BM_KeystrokeAction);

void BM_ClickBlocker(benchmark::State& state) {
    auto desktop = clickTargets();
    // The facets are taken once, and the blocker is called directly at screen point (230, 140),
    // for window 701 and host pid 4000.
    dorvex::platform::Platform platform = desktop->facets();
    const int64_t before = desktop->stats()["roundTrips"].get<int64_t>();
    for (auto _ : state) {
        auto reason = dorvex::clickBlocker(platform, {230, 140}, 701, 4000);
        benchmark::DoNotOptimize(reason);
    }
    countRoundTrips(state, *desktop, before);
}
BENCHMARK(BM_ClickBlocker);

void BM_WindowClickAction(benchmark::State& state) {
    auto desktop = clickTargets();
    // A click at (130, 40) in window coordinates, read against an 800 by 600 screenshot of window
    // 701.
    runLine(state, *desktop,
            R"({"jsonrpc":"2.0","id":"1","method":"automation.execute","params":{"action":)"
            R"({"actionType":"desktop_send_input","mode":"mouse_click","coordinateSpace":"window",)"
            R"("windowId":701,"x":130,"y":40,"screenshotWindowWidth":800,)"
            R"("screenshotWindowHeight":600,"hostPid":4000}}})");
}
BENCHMARK(BM_WindowClickAction);

} // namespace

BENCHMARK_MAIN();
