// Cost of the executor machinery every request goes through: a coroutine's
// hop from the main thread to an actor and back.
#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include "platform/actor_pool.hpp"
#include "platform/hop.hpp"

namespace {

using namespace kelvo::platform;

void BM_HopMainToActorAndBack(benchmark::State& state) {
  boost::asio::io_context main;
  ActorPool pool(2);
  Executor actor = pool.makeSerialExecutor();
  for (auto _ : state) {
    int result = 0;
    spawn(main.get_executor(),
          [&]() -> Task<> { result = co_await runOn(actor, []() -> Task<int> { co_return 1; }); });
    main.restart();
    main.run();
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_HopMainToActorAndBack);

}  // namespace
