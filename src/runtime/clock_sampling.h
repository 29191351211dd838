// A clock read now and then instead of at every call: while calls come
// quickly the clock is read every so many of them (doubling up to a most),
// and at every call again once two readings are more than `slack` apart.
// Something that must happen within a time of its event then happens at
// most about twice the slack late, at little cost per call.
#pragma once

#include <chrono>

namespace kelpix::runtime {

class ClockSampling {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  ClockSampling(int most_calls_apart, Duration slack, TimePoint now = {})
      : most_calls_apart_(most_calls_apart), slack_(slack), last_reading_(now) {}

  // Called at every call: whether the clock is to be read at this one.
  bool due() { return --calls_until_reading_ <= 0; }
  // The clock was read: the next reading comes sooner when calls come
  // slowly, later while they come quickly.
  void note_reading(TimePoint now) {
    if (now - last_reading_ > slack_) {
      calls_per_reading_ = 1;
    } else if (calls_per_reading_ < most_calls_apart_) {
      calls_per_reading_ *= 2;
    }
    calls_until_reading_ = calls_per_reading_;
    last_reading_ = now;
  }
  TimePoint last_reading() const { return last_reading_; }
  // Starts afresh at `now`: the clock is read at the next call.
  void restart(TimePoint now) {
    last_reading_ = now;
    calls_per_reading_ = calls_until_reading_ = 1;
  }

 private:
  int most_calls_apart_;
  Duration slack_;
  TimePoint last_reading_;
  int calls_per_reading_ = 1;
  int calls_until_reading_ = 1;
};

}  // namespace kelpix::runtime
