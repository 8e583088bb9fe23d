// The walk through a run's table: wait, then type, step by step. Owns no
// state of its own.
#include "support/run_table.h"

testing::AssertionResult AnswerSteps(PtyTerminal& terminal, std::span<const RunStep> steps,
                                     std::chrono::milliseconds deadline) {
  for (const RunStep& step : steps) {
    testing::AssertionResult shown = terminal.WaitForText(step.prompt, deadline);
    if (!shown) return shown;
    testing::AssertionResult typed = terminal.Type(step.keys);
    if (!typed)
      return testing::AssertionFailure()
             << "answering \"" << step.prompt << "\": " << typed.message();
  }
  return testing::AssertionSuccess();
}
