// The error trap and the statement runner: the main routine and the log scan
// run each statement through it, so a failing statement is skipped and the run
// goes on with the next one.
#pragma once

#include <cstdint>
#include <new>

#include "host/process.h"
#include "runtime/run_error.h"

namespace kelpix::runtime {

// Thrown by the statement runner when an interruption signal is pending; it
// ends the run (end actions, terminal restored, the host's exit status for it).
struct Interrupted {
  int signal;
};

class ErrorTrap {
 public:
  // `pending_signal` is polled before every statement: non-zero means an
  // interruption arrived. It may be null (never interrupted).
  explicit ErrorTrap(const host::PendingInterruption* pending_signal = nullptr)
      : pending_signal_(pending_signal) {}

  // Runs one statement. A RunError thrown inside it is trapped: the error
  // number takes its number and control goes on after the statement. Returns
  // whether the statement completed. Memory that runs out while a statement
  // makes a text is error 14. A FatalError or Interrupted passes through.
  template <class Statement>
  bool run(Statement&& statement) {
    poll_interruption();
    ++statements_started_;
    try {
      statement();
      return true;
    } catch (const RunError& error) {
      handle(error.number);
    } catch (const std::bad_alloc&) {
      handle(kOutOfStringSpace);
    }
    return false;
  }

  // The test of a conditional or loop: a test that fails counts as holding,
  // so what it guards runs.
  template <class Test>
  bool holds(Test&& test) {
    bool result = true;
    run([&] { result = test(); });
    return result;
  }

  void poll_interruption() const {
    if (held_ == 0 && pending_signal_ != nullptr) {
      if (const int pending = pending_signal_->load(); pending != 0) throw Interrupted{pending};
    }
  }

  // While a hold lives, statements are not interrupted: the log scan holds
  // one across a block, so a post is never cut in half.
  class InterruptionHold {
   public:
    explicit InterruptionHold(ErrorTrap& trap) : trap_(trap) { ++trap_.held_; }
    ~InterruptionHold() { --trap_.held_; }
    InterruptionHold(const InterruptionHold&) = delete;
    InterruptionHold& operator=(const InterruptionHold&) = delete;

   private:
    ErrorTrap& trap_;
  };

  float error_number() const { return error_number_; }
  void set_error_number(float value) { error_number_ = value; }
  // The number of the error being handled; 0 whenever the handler is not running.
  int active_error_number() const { return active_error_number_; }

  // How many statements have been started: the location that the fatal error
  // report shows. A statement that is not run through run() (the end) counts
  // itself with count_statement().
  std::uint32_t statements_started() const { return statements_started_; }
  void count_statement() { ++statements_started_; }
  // Statements that were run together, as one, and count as `count` more:
  // the location stays what running them one by one would make it.
  void count_statements(std::uint32_t count) { statements_started_ += count; }

 private:
  // The handler: the error number takes the trapped number, then the run
  // resumes at the next statement. A number outside 1 to 255, or an error while
  // the handler runs, is not trappable and throws FatalError.
  void handle(int number);

  const host::PendingInterruption* pending_signal_;
  float error_number_ = 0.0f;
  int active_error_number_ = 0;
  bool handling_ = false;
  int held_ = 0;
  std::uint32_t statements_started_ = 0;
};

}  // namespace kelpix::runtime
