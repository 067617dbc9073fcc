/*
 * Queues tasks per lane and runs them on detached threads, started when a task arrives and no
 * worker is waiting. One mutex guards both queues and the stop flag, and one condition variable
 * carries every wake-up: new work, a finished task and stopping. A worker lets go of the mutex
 * while its task runs, so a task may itself call run(). stop() keeps the queued settings writes
 * and waits for them; the destructor drops whatever is still queued and waits for nothing.
 */
#include "host/thread_lanes.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/diagnostic.h"

namespace mivo::host {

struct ThreadLanes::Shared {
  struct Queue {
    int workers = 0;  // started so far, up to the lane's limit
    int idle = 0;
    int busy = 0;
    struct Task {
      std::function<void()> work;
      bool keptAtStop = false;
    };
    std::deque<Task> tasks;
  };
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  Queue settings;
  Queue network;

  static bool onSettings(Lane lane) {
    return lane == Lane::Settings || lane == Lane::SettingsWrite;
  }
  Queue& queue(Lane lane) { return onSettings(lane) ? settings : network; }
  // A single worker makes settings reads and writes run one at a time, in the order queued.
  static int limit(Lane lane) { return onSettings(lane) ? 1 : kNetworkWorkers; }
};

namespace {

void work(std::shared_ptr<ThreadLanes::Shared> shared, Lane lane) {
  auto& queue = shared->queue(lane);
  std::unique_lock lock(shared->mutex);
  for (;;) {
    ++queue.idle;
    shared->changed.wait(lock, [&] { return shared->stopped || !queue.tasks.empty(); });
    --queue.idle;
    // Once stopped, only the writes that stop() kept are left to run.
    if (queue.tasks.empty()) return;
    // Moved out before the pop, as the deque may change once the lock is released.
    std::function<void()> task = std::move(queue.tasks.front().work);
    queue.tasks.pop_front();
    ++queue.busy;
    lock.unlock();
    // An exception leaving a thread's function would end the whole process.
    try {
      task();
    } catch (const std::exception& error) {
      platform::diagnose({"lane work failed: ", error.what()});
    } catch (...) {
      platform::diagnose({"lane work failed"});
    }
    lock.lock();
    --queue.busy;
    // Wakes stop(), which waits for the settings lane to fall idle.
    shared->changed.notify_all();
  }
}

}  // namespace

ThreadLanes::ThreadLanes() : shared_(std::make_shared<Shared>()) {}

ThreadLanes::~ThreadLanes() {
  std::lock_guard lock(shared_->mutex);
  shared_->stopped = true;
  shared_->settings.tasks.clear();
  shared_->network.tasks.clear();
  shared_->changed.notify_all();
}

void ThreadLanes::run(Lane lane, std::function<void()> task) {
  // queue() would otherwise send window work to the network workers.
  if (lane == Lane::Window) return;
  std::lock_guard lock(shared_->mutex);
  if (shared_->stopped) return;
  auto& queue = shared_->queue(lane);
  queue.tasks.push_back({std::move(task), lane == Lane::SettingsWrite});
  // A worker more while every one is busy and the lane has room for another.
  if (queue.idle == 0 && queue.workers < Shared::limit(lane)) {
    ++queue.workers;
    std::thread(work, shared_, lane).detach();
  }
  shared_->changed.notify_all();
}

void ThreadLanes::stop(std::chrono::milliseconds limit) {
  std::unique_lock lock(shared_->mutex);
  shared_->stopped = true;
  std::erase_if(shared_->settings.tasks,
                [](const Shared::Queue::Task& task) { return !task.keptAtStop; });
  shared_->network.tasks.clear();
  shared_->changed.notify_all();
  // A write still running at the limit carries on in its own thread.
  shared_->changed.wait_for(
      lock, limit, [&] { return shared_->settings.busy == 0 && shared_->settings.tasks.empty(); });
}

}  // namespace mivo::host
