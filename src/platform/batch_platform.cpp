// The batch platform. A line of answers is read only when the line editor
// asks for one, so the program's flushes of typed-ahead keys find nothing
// to drop; a wait for any key (a notes page) is answered with a blank of its
// own, never with an answer line. Pauses take no time. The transcript is
// made of what the console writes as text: a line at each line feed, cut of
// its trailing blanks and sent in the locale's character set. The signals
// and the wait for answers are the system's (batch_input.h). Owns nothing
// beyond each platform.
#include "platform/batch_platform.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/batch_input.h"
#include "platform/terminal_charset.h"
#include "platform/terminal_keys.h"
#include "text/control_bytes.h"
#include "text/disk_file.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(65);

namespace {

constexpr std::uint8_t kColumns = 80;
constexpr std::uint8_t kRows = 25;
constexpr Keystroke kEnterKey{kCarriageReturn, 0x1C};
constexpr Keystroke kSpaceKey{' ', 0x39};
// An answer line gives at most as many keys as the line editor keeps
// characters (its 128-byte buffer less CR LF); the rest of a longer line is
// read past and dropped, so that an endless line costs no memory.
constexpr std::size_t kLongestAnswer = 126;
// Of the input left after the last question, what is looked at to count its
// lines: a writer that never stops must not keep the run from ending.
constexpr std::size_t kLeftOverLook = std::size_t{1} << 20;

class BatchPlatform final : public Platform {
 public:
  BatchPlatform(int input, int output, bool own_signals)
      : input_(input), output_(output), own_signals_(own_signals) {
    charset_ = BatchCharset();
    decoder_.utf8 = charset_.utf8;
    decoder_.eight_bit = charset_.typed;
    if (own_signals_) TakeOverBatchSignals();
  }

  ~BatchPlatform() override { Finish({}); }

  DisplayDescription Describe() const override { return {3, kColumns, kRows, false}; }
  // The transcript is made of what the console writes, not of the picture.
  void Attach(VideoCells&, void (*on_break)()) override { break_handler_ = on_break; }
  void Beep() override {}

  bool KeystrokeWaiting() override {
    TakeSignals();
    return !keys_.empty();
  }

  Keystroke TakeKeystroke() override {
    if (keys_.empty()) WaitForInput();
    if (keys_.empty()) return kEnterKey;  // only when a stop is due
    const Keystroke key = keys_.front();
    keys_.pop_front();
    return key;
  }

  void WaitForInput() override {
    TakeSignals();
    if (!keys_.empty() || BatchStopSignalSeen != 0) return;
    if (!line_wanted_) {
      // A wait for any key: the notes, after the last question.
      questions_over_ = true;
      EndTranscriptLine(false);
      keys_.push_back(kSpaceKey);
      return;
    }
    // The question shows before its answer is waited for, as on a screen.
    WriteTranscriptSoFar();
    const LineRead read = ReadAnswerLine();
    if (read == LineRead::Interrupted) return;  // a signal: taken at the next look
    line_wanted_ = false;
    if (read == LineRead::Ended) {
      answers_ended_ = true;
    } else {
      keys_.insert(keys_.end(), answer_.begin(), answer_.end());
    }
    answer_.clear();
    answer_started_ = false;
    answer_full_ = false;
    keys_.push_back(kEnterKey);
  }

  void Sleep(std::uint16_t) override { TakeSignals(); }
  void CheckSignals() override { TakeSignals(); }
  int PendingStopSignal() const override { return BatchStopSignalSeen; }
  void Present() override {}

  void LineWanted() override { line_wanted_ = true; }
  bool AnswersEnded() const override { return answers_ended_; }

  void Transcribe(std::uint8_t character, bool glyph) override {
    if (glyph) {
      line_.push_back(character);
      return;
    }
    switch (character) {
      case kCarriageReturn:
      case kBell:
        break;
      case kLineFeed:
        EndTranscriptLine(true);
        break;
      case kBackspace:
        if (line_.size() > written_) line_.pop_back();
        break;
      default:
        line_.push_back(character);
        break;
    }
  }

  void Finish(std::string_view last_words) override {
    if (finished_) return;
    finished_ = true;
    EndTranscriptLine(false);
    Write(last_words);
    if (questions_over_) WarnOfLeftOverLines();
    if (own_signals_) GiveBackBatchSignals();
  }

  bool WriteLastLine(std::string_view line) override {
    Write(line);
    if (output_error_ < 0) return true;
    errno = output_error_;
    return false;
  }

 private:
  enum class LineRead { Line, Ended, Interrupted };

  // The next line of the input, without its LF (or CR LF), into answer_
  // as the keys typed: what the line editor would get from a keyboard, up
  // to the first Enter; a last line without a line end counts. Waits for
  // the input as long as it takes, unless a signal comes first; what was
  // read of the line stays for the next call then.
  LineRead ReadAnswerLine() {
    for (;;) {
      const std::size_t end = pending_.find('\n');
      const bool line_ends = end != std::string::npos || input_ended_;
      std::string_view part(pending_);
      part = part.substr(0, end);
      std::size_t taken = end != std::string::npos ? end + 1 : part.size();
      // A CR last may be the start of a CR LF still to come: left for then.
      if ((end != std::string::npos || !input_ended_) && part.ends_with('\r')) {
        part.remove_suffix(1);
        if (end == std::string::npos) taken = part.size();
      }
      if (!part.empty()) answer_started_ = true;
      AddAnswerKeys(part, line_ends);
      pending_.erase(0, taken);
      if (line_ends) {
        return end != std::string::npos || answer_started_ ? LineRead::Line : LineRead::Ended;
      }
      if (!ReadMore(true)) return LineRead::Interrupted;
    }
  }

  // The keys of bytes of the answer line, in the locale's character set;
  // last: the line ends with them, so a lone Esc at the end is the key.
  void AddAnswerKeys(std::string_view bytes, bool last) {
    if (answer_full_) {
      if (last) decoder_.pending.clear();
      return;
    }
    std::vector<Keystroke> keys;
    DecodeKeys(decoder_, bytes, 0, keys);
    if (last) DecodeKeys(decoder_, {}, kEscapeDelayMs, keys);
    for (const Keystroke& key : keys) {
      if (key.character == kCarriageReturn || answer_.size() == kLongestAnswer) {
        answer_full_ = true;
        if (last) decoder_.pending.clear();
        return;
      }
      answer_.push_back(key);
    }
  }

  // Reads what the input has into pending_, waiting for it when wait says
  // so; false when a signal came first or, not waiting, nothing was there.
  bool ReadMore(bool wait) {
    // An input that always has more (/dev/zero) must not keep a signal waiting.
    if (BatchInterruptSeen != 0 || BatchStopSignalSeen != 0) {
      TakeSignals();
      return false;
    }
    switch (WaitForBatchInput(input_, wait)) {
      case BatchInputState::Failed:
        input_ended_ = true;  // an input that cannot be waited for gives nothing more
        return true;
      case BatchInputState::NotReady:
        TakeSignals();
        return false;
      case BatchInputState::Ready:
        break;
    }
    char buffer[4096];
    const ssize_t got = read(input_, buffer, sizeof buffer);
    if (got > 0) {
      pending_.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      input_ended_ = true;
    }
    return true;
  }

  // The transcript's line as the locale's characters, without its trailing
  // blanks. A line feed ends a line even when it is empty; elsewhere only a
  // line with text in it is ended.
  void EndTranscriptLine(bool even_empty) {
    if (TrimmedLength() == 0 && !even_empty) return;
    Write(TranscriptText() + "\n");
    line_.clear();
    written_ = 0;
  }

  // The transcript's line as far as it goes, for a wait: its trailing
  // blanks are held back, since the line may end with them.
  void WriteTranscriptSoFar() { Write(TranscriptText()); }

  // Writes to the transcript; the first failure's reason is kept, for the
  // run's end to tell.
  void Write(std::string_view text) {
    if (!WriteAll(output_, text) && output_error_ < 0) output_error_ = errno;
  }

  // The part of the line not yet written, up to its last non-blank, in the
  // locale's characters; marks it written.
  std::string TranscriptText() {
    const std::size_t end = TrimmedLength();
    std::string text;
    for (std::size_t at = written_; at < end; ++at) text += charset_.glyphs[line_[at]].bytes;
    if (end > written_) written_ = end;
    return text;
  }

  std::size_t TrimmedLength() const {
    std::size_t end = line_.size();
    while (end > 0 && line_[end - 1] == ' ') --end;
    return end;
  }

  // Lines of the input after the last question: said, not taken. Only what
  // is there already is looked at, and not all of an endless input; a
  // writer still writing is not waited for.
  void WarnOfLeftOverLines() {
    std::size_t lines = 0;
    std::size_t looked_at = 0;
    bool unended = false;  // the last line has no line end yet
    for (;;) {
      for (const char byte : pending_) lines += byte == '\n' ? 1 : 0;
      if (!pending_.empty()) unended = pending_.back() != '\n';
      looked_at += pending_.size();
      pending_.clear();
      if (input_ended_ || looked_at >= kLeftOverLook || !ReadMore(false)) break;
    }
    if (unended) ++lines;
    if (lines == 0) return;
    const bool more = !input_ended_ && looked_at >= kLeftOverLook;
    WriteAll(STDERR_FILENO, "kalvor: " + std::string(more ? "more than " : "") +
                                std::to_string(lines) + (lines == 1 ? " line" : " lines") +
                                " of answers after the last question ignored\n");
  }

  void TakeSignals() {
    DrainBatchWakeUps();
    if (BatchInterruptSeen) {
      BatchInterruptSeen = 0;
      keys_.push_back(Keystroke{0, 0});
      if (break_handler_ != nullptr) break_handler_();
    }
  }

  const int input_;
  const int output_;
  const bool own_signals_;
  TerminalCharset charset_;
  KeyDecoder decoder_;
  std::deque<Keystroke> keys_;
  void (*break_handler_)() = nullptr;
  std::string pending_;  // input read but not yet taken as lines
  std::vector<Keystroke> answer_;  // the keys of the answer line being read
  bool answer_started_ = false;    // a byte of it was read
  bool answer_full_ = false;       // the rest of it is dropped
  int output_error_ = -1;          // errno of the first failed transcript write
  bool input_ended_ = false;
  bool line_wanted_ = false;
  bool answers_ended_ = false;
  bool questions_over_ = false;
  bool finished_ = false;
  std::vector<std::uint8_t> line_;  // the transcript's line being written, code page 437
  std::size_t written_ = 0;         // of line_, the characters already written
};

}  // namespace

std::unique_ptr<Platform> OpenBatchPlatform() {
  return std::make_unique<BatchPlatform>(STDIN_FILENO, STDOUT_FILENO, true);
}

std::unique_ptr<Platform> MakeBatchPlatform(int input, int output) {
  return std::make_unique<BatchPlatform>(input, output, false);
}
