// The batch platform. A line of answers is read only when the line editor
// asks for one, so the program's flushes of typed-ahead keys find nothing
// to drop; a wait for any key (a notes page) is answered with a blank of its
// own, never with an answer line. Pauses take no time. The transcript is
// made of what the console writes as text: a line at each line feed, cut of
// its trailing blanks and sent in the locale's character set, held back
// until the program is about to wait for input or a block is full. The
// signals and the wait for answers are the system's (batch_input.h).
// Owns nothing beyond each platform.
#include "platform/batch_platform.h"

#include <unistd.h>

#include <array>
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
// The input is read in blocks of this size, and the transcript written in
// them: answers typed ahead cost a read for many lines, their questions a
// write for many, and neither buffer grows past a block and a line.
constexpr std::size_t kBlock = 4 * 1024;

class BatchPlatform final : public Platform {
 public:
  BatchPlatform(int input, int output, bool own_signals)
      : input_(input), output_(output), own_signals_(own_signals) {
    charset_ = BatchCharset();
    decoder_.utf8 = charset_.utf8;
    decoder_.eight_bit = charset_.typed;
    for (int character = 0; character < 256; ++character) {
      const std::string& bytes = charset_.glyphs[character].bytes;
      as_itself_[character] =
          character >= ' ' && bytes.size() == 1 && static_cast<std::uint8_t>(bytes[0]) == character;
    }
    if (own_signals_) TakeOverBatchSignals();
  }

  ~BatchPlatform() override { Finish({}); }

  DisplayDescription Describe() const override { return {3, kColumns, kRows, false, false}; }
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

  // A pause shows what came before it, as a screen would: a reader gone
  // meanwhile is found here (SIGPIPE), before the last pause lets the new
  // REDOVO.CNF be put in place.
  void Sleep(std::uint16_t) override {
    FlushTranscript();
    TakeSignals();
  }
  void CheckSignals() override { TakeSignals(); }
  int PendingStopSignal() const override { return BatchStopSignalSeen; }
  void Present() override {}

  void LineWanted() override { line_wanted_ = true; }
  bool AnswersEnded() const override { return answers_ended_; }

  void Transcribe(const std::uint8_t* characters, std::uint16_t count, bool glyph) override {
    // Most runs are characters that stand for themselves: one copy.
    bool plain = true;
    for (std::uint16_t index = 0; index < count; ++index) plain &= as_itself_[characters[index]];
    if (plain) {
      line_.insert(line_.end(), characters, characters + count);
      return;
    }
    for (std::uint16_t index = 0; index < count; ++index) TranscribeOne(characters[index], glyph);
  }

  void Finish(std::string_view last_words) override {
    if (finished_) return;
    finished_ = true;
    EndTranscriptLine(false);
    Write(last_words);
    // Before anything goes to standard error, which may be the same file.
    FlushTranscript();
    if (questions_over_) WarnOfLeftOverLines();
    if (own_signals_) GiveBackBatchSignals();
  }

  bool WriteLastLine(std::string_view line) override {
    Write(line);
    FlushTranscript();
    if (output_error_ < 0) return true;
    errno = output_error_;
    return false;
  }

 private:
  // One character of a run that does not stand for itself as a whole:
  // glyphs, and every character but a control one, go on the line as they
  // are; CR and BEL leave no trace, LF ends the line, BS takes one back.
  void TranscribeOne(std::uint8_t character, bool glyph) {
    if (glyph || character >= ' ') {
      Keep(character);
      return;
    }
    switch (character) {
      case kCarriageReturn:
      case kBell: break;
      case kLineFeed: EndTranscriptLine(true); break;
      case kBackspace:
        if (line_.size() > written_) line_.pop_back();
        break;
      default: Keep(character); break;
    }
  }

  enum class LineRead { Line, Ended, Interrupted };

  // The next line of the input, without its LF (or CR LF), into answer_
  // as the keys typed: what the line editor would get from a keyboard, up
  // to the first Enter; a last line without a line end counts. Waits for
  // the input as long as it takes, unless a signal comes first; what was
  // read of the line stays for the next call then.
  LineRead ReadAnswerLine() {
    for (;;) {
      std::string_view part = Unread();
      const std::size_t end = part.find('\n');
      const bool line_ends = end != std::string::npos || input_ended_;
      part = part.substr(0, end);
      std::size_t taken = end != std::string::npos ? end + 1 : part.size();
      // A CR last may be the start of a CR LF still to come: left for then.
      if ((end != std::string::npos || !input_ended_) && part.ends_with('\r')) {
        part.remove_suffix(1);
        if (end == std::string::npos) taken = part.size();
      }
      if (!part.empty()) answer_started_ = true;
      AddAnswerKeys(part, line_ends);
      taken_ += taken;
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
    std::vector<Keystroke>& keys = decoded_;
    keys.clear();
    // An empty answer (the most common) decodes nothing.
    if (!bytes.empty()) DecodeKeys(decoder_, bytes, 0, keys);
    if (last && DecoderWaiting(decoder_)) DecodeKeys(decoder_, {}, kEscapeDelayMs, keys);
    for (const Keystroke& key : keys) {
      if (key.character == kCarriageReturn || answer_.size() == kLongestAnswer) {
        answer_full_ = true;
        if (last) decoder_.pending.clear();
        return;
      }
      answer_.push_back(key);
    }
  }

  // The input read but not yet taken as lines.
  std::string_view Unread() const { return std::string_view(pending_).substr(taken_); }

  // Reads what the input has into pending_, waiting for it when wait says
  // so; false when a signal came first or, not waiting, nothing was there.
  bool ReadMore(bool wait) {
    // An input that always has more (/dev/zero) must not keep a signal waiting.
    if (BatchInterruptSeen != 0 || BatchStopSignalSeen != 0) {
      TakeSignals();
      return false;
    }
    // The wait may be long: whoever reads the transcript must see the
    // question first. Answers already read wait for nobody, so their
    // questions stay held back.
    if (wait) FlushTranscript();
    switch (WaitForBatchInput(input_, wait)) {
      case BatchInputState::Failed:
        input_ended_ = true;  // an input that cannot be waited for gives nothing more
        return true;
      case BatchInputState::NotReady: TakeSignals(); return false;
      case BatchInputState::Ready: break;
    }
    pending_.erase(0, taken_);
    taken_ = 0;
    const std::size_t kept = pending_.size();
    pending_.resize(kept + kBlock);
    const ssize_t got = read(input_, pending_.data() + kept, kBlock);
    pending_.resize(kept + static_cast<std::size_t>(got > 0 ? got : 0));
    if (got == 0 || (got < 0 && errno != EINTR)) input_ended_ = true;
    return true;
  }

  // The transcript's line as the locale's characters, without its trailing
  // blanks. A line feed ends a line even when it is empty; elsewhere only a
  // line with text in it is ended.
  void EndTranscriptLine(bool even_empty) {
    if (TrimmedLength() == 0 && !even_empty) return;
    AppendTranscriptText();
    Write("\n");
    line_.clear();
    written_ = 0;
    plain_up_to_ = kWholeLine;
  }

  // The transcript's line as far as it goes, for a wait: its trailing
  // blanks are held back, since the line may end with them.
  void WriteTranscriptSoFar() { AppendTranscriptText(); }

  // Adds to the transcript, written a block at a time.
  void Write(std::string_view text) {
    out_ += text;
    if (out_.size() >= kBlock) FlushTranscript();
  }

  // Writes what the transcript holds back; the first failure's reason is
  // kept, for the run's end to tell.
  void FlushTranscript() {
    if (out_.empty()) return;
    if (!WriteAll(output_, out_) && output_error_ < 0) output_error_ = errno;
    out_.clear();
  }

  // Adds the part of the line not yet written, up to its last non-blank, in
  // the locale's characters; marks it written.
  void AppendTranscriptText() {
    const std::size_t end = TrimmedLength();
    if (plain_up_to_ >= end && end > written_) {
      out_.append(reinterpret_cast<const char*>(line_.data()) + written_, end - written_);
      written_ = end;
    }
    for (std::size_t at = written_; at < end;) {
      // A run of characters that the locale writes as themselves is one copy.
      std::size_t run_end = at;
      while (run_end < end && as_itself_[line_[run_end]]) ++run_end;
      out_.append(reinterpret_cast<const char*>(line_.data()) + at, run_end - at);
      if (run_end < end) out_ += charset_.glyphs[line_[run_end++]].bytes;
      at = run_end;
    }
    if (end > written_) written_ = end;
    if (out_.size() >= kBlock) FlushTranscript();
  }

  // Puts a character on the transcript's line.
  void Keep(std::uint8_t character) {
    if (!as_itself_[character] && plain_up_to_ > line_.size()) plain_up_to_ = line_.size();
    line_.push_back(character);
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
      const std::string_view unread = Unread();
      for (const char byte : unread) lines += byte == '\n' ? 1 : 0;
      if (!unread.empty()) unended = unread.back() != '\n';
      looked_at += unread.size();
      taken_ = pending_.size();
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
  // Not a control character, and the locale's bytes for it are itself.
  std::array<bool, 256> as_itself_{};
  KeyDecoder decoder_;
  std::deque<Keystroke> keys_;
  void (*break_handler_)() = nullptr;
  std::string pending_;  // input read, taken as lines up to taken_
  std::size_t taken_ = 0;
  std::vector<Keystroke> decoded_;  // the keys of the bytes decoded last
  std::string out_;                 // the transcript held back
  std::vector<Keystroke> answer_;   // the keys of the answer line being read
  bool answer_started_ = false;     // a byte of it was read
  bool answer_full_ = false;        // the rest of it is dropped
  int output_error_ = -1;           // errno of the first failed transcript write
  bool input_ended_ = false;
  bool line_wanted_ = false;
  bool answers_ended_ = false;
  bool questions_over_ = false;
  bool finished_ = false;
  std::vector<std::uint8_t> line_;  // the transcript's line being written, code page 437
  std::size_t written_ = 0;         // of line_, the characters already written
  // Of line_, the characters before this index stand for themselves.
  static constexpr std::size_t kWholeLine = static_cast<std::size_t>(-1);
  std::size_t plain_up_to_ = kWholeLine;
};

}  // namespace

std::unique_ptr<Platform> OpenBatchPlatform() {
  return std::make_unique<BatchPlatform>(STDIN_FILENO, STDOUT_FILENO, true);
}

std::unique_ptr<Platform> MakeBatchPlatform(int input, int output) {
  return std::make_unique<BatchPlatform>(input, output, false);
}
