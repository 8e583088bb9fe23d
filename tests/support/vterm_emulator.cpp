// VtermEmulator: the libvterm screen with every callback the checks need;
// what the emulator does not act on and what it answers is kept, so that a
// check can tell that nothing unexpected reached it. Owns nothing beyond
// each VtermEmulator.
#include "support/vterm_emulator.h"

#include <cstdio>

namespace {

// Appends code point as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t code_point) {
  // The branches follow the UTF-8 length limits: one byte below 80h, two below 800h, three below
  // 10000h, else four. The lead byte carries the top bits and each later byte six more under the
  // mark 80h.
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    // E9h, for example, becomes C3h A9h: E9h >> 6 is 3, and its low six bits are 29h.
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    // 2500h becomes E2h 94h 80h.
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// The caller decides is_default because libvterm marks default foreground and default background
// with separate flags. That mark is tested first, since a default colour still carries an indexed
// or RGB value underneath.
CellColour ColourOf(const VTermColor& colour, bool is_default) {
  if (is_default) return CellColour{};
  if (VTERM_COLOR_IS_INDEXED(&colour)) return CellColour{false, colour.indexed.idx};
  return CellColour{false, -2};
}

// user is the this pointer that the constructor registers. The class cannot be copied, so the
// pointer stays good for as long as the emulator exists.
VtermEmulator& Self(void* user) { return *static_cast<VtermEmulator*>(user); }

// Cases that return at once are cursor properties and stay out of mode_changes; those that break,
// unknown properties included, are counted. A report counts even when it repeats the value already
// held.
int OnProp(VTermProp prop, VTermValue* value, void* user) {
  VtermEmulator& self = Self(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE: self.cursor_visible = value->boolean != 0; return 1;
    case VTERM_PROP_CURSORBLINK:
    case VTERM_PROP_CURSORSHAPE: return 1;
    case VTERM_PROP_TITLE: self.title = value->string != nullptr ? value->string : ""; break;
    case VTERM_PROP_ICONNAME: self.icon_name = value->string != nullptr ? value->string : ""; break;
    case VTERM_PROP_ALTSCREEN: self.alternate_screen = value->boolean != 0; break;
    case VTERM_PROP_REVERSE: self.reverse_video = value->boolean != 0; break;
    case VTERM_PROP_MOUSE: self.mouse = value->number; break;
    default: break;
  }
  ++self.mode_changes;
  return 1;
}

int OnBell(void* user) {
  ++Self(user).bells;
  return 1;
}

// The line's cells are ignored; the call itself is what counts.
int OnPushLine(int, const VTermScreenCell*, void* user) {
  ++Self(user).scrolls;
  return 1;
}

// Shares its counter with OnPushLine, so a scroll that raises both callbacks adds two. Read
// scrolls as a sign that something moved, not as a number of lines.
int OnMoveRect(VTermRect, VTermRect, void* user) {
  ++Self(user).scrolls;
  return 1;
}

// libvterm keeps the pointer to this table, hence the static lifetime. Callbacks left null by the
// zeroed start are skipped.
const VTermScreenCallbacks kCallbacks = [] {
  VTermScreenCallbacks c{};
  c.settermprop = OnProp;
  c.bell = OnBell;
  c.sb_pushline = OnPushLine;
  c.moverect = OnMoveRect;
  return c;
}();

// Each handler turns what libvterm did not recognise into one line of text and returns 1 to say it
// was dealt with.
const VTermParserCallbacks kFallbacks = [] {
  VTermParserCallbacks f{};
  f.control = [](unsigned char control, void* user) {
    char text[16];
    std::snprintf(text, sizeof text, "control %02x", control);
    Self(user).unhandled.push_back(text);
    return 1;
  };
  // Rebuilds the sequence in the order it was sent: leader, arguments, intermediates, command. An
  // argument left out stays empty between its semicolons, so a missing first argument and a 5
  // before command x give "csi ;5x".
  f.csi = [](const char* leader, const long args[], int count, const char* intermediates,
             char command, void* user) {
    std::string text = std::string("csi ") + (leader != nullptr ? leader : "");
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += ';';
      if (!CSI_ARG_IS_MISSING(args[i])) text += std::to_string(CSI_ARG(args[i]));
    }
    text += std::string(intermediates != nullptr ? intermediates : "") + command;
    Self(user).unhandled.push_back(text);
    return 1;
  };
  // The length is passed on because the command is not a terminated string.
  f.osc = [](const char* command, size_t length, void* user) {
    Self(user).unhandled.push_back("osc " + std::string(command, length));
    return 1;
  };
  f.dcs = [](const char* command, size_t length, void* user) {
    Self(user).unhandled.push_back("dcs " + std::string(command, length));
    return 1;
  };
  return f;
}();

}  // namespace

// Names come out in the order of the comparisons below. A field added to EmulatorModes goes
// unnoticed until it gets a line here.
std::vector<std::string> ModesDifferences(const EmulatorModes& before, const EmulatorModes& after) {
  std::vector<std::string> differences;
  const auto compare = [&](const char* name, const auto& old_value, const auto& new_value) {
    if (old_value != new_value) differences.push_back(name);
  };
  compare("title", before.title, after.title);
  compare("icon_name", before.icon_name, after.icon_name);
  compare("alternate_screen", before.alternate_screen, after.alternate_screen);
  compare("reverse_video", before.reverse_video, after.reverse_video);
  compare("mouse", before.mouse, after.mouse);
  compare("up_key", before.up_key, after.up_key);
  compare("keypad_five_key", before.keypad_five_key, after.keypad_five_key);
  compare("enter_key", before.enter_key, after.enter_key);
  compare("paste_start", before.paste_start, after.paste_start);
  compare("default_foreground", before.default_foreground, after.default_foreground);
  compare("default_background", before.default_background, after.default_background);
  return differences;
}

VtermEmulator::VtermEmulator(int columns, int rows, VtermEncoding encoding) : encoding_(encoding) {
  // libvterm takes rows before columns, the reverse of this class.
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_set_unrecognised_fallbacks(screen_, &kFallbacks, this);
  // With a second buffer the emulator reports a switch to the alternate screen.
  vterm_screen_enable_altscreen(screen_, 1);
  // The reset comes after the callbacks and the second buffer are in place, and puts the screen
  // into a defined state before the first byte.
  vterm_screen_reset(screen_, 1);
  vterm_output_set_callback(
      vt_,
      [](const char* bytes, size_t count, void* user) {
        VtermEmulator& self = Self(user);
        // Bytes asked for by Modes() go to its buffer and skip both answers and on_answer.
        if (self.key_probe_ != nullptr) {
          self.key_probe_->append(bytes, count);
          return;
        }
        self.answers.append(bytes, count);
        if (self.on_answer) self.on_answer(std::string_view(bytes, count));
      },
      this);
}

// Frees the screen and state along with the terminal; they belong to vt_.
VtermEmulator::~VtermEmulator() { vterm_free(vt_); }

void VtermEmulator::Feed(std::string_view bytes) {
  // Each Latin-1 byte is a whole character, so the conversion carries nothing over between calls.
  // E9h goes in as C3h A9h, while escape sequences pass unchanged as ASCII.
  if (encoding_ == VtermEncoding::Latin1) {
    std::string as_utf8;
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80) {
        as_utf8 += c;
      } else if (byte < 0xA0) {
        char text[16];
        std::snprintf(text, sizeof text, "control %02x", byte);
        unhandled.push_back(text);
      } else {
        AppendUtf8(as_utf8, byte);
      }
    }
    vterm_input_write(vt_, as_utf8.data(), as_utf8.size());
    // Makes libvterm report what it still holds back, so the counters are current when Feed
    // returns.
    vterm_screen_flush_damage(screen_);
    return;
  }
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void VtermEmulator::Resize(int columns, int rows) {
  vterm_set_size(vt_, rows, columns);
  vterm_screen_flush_damage(screen_);
}

void VtermEmulator::ForgetScreen() {
  static const char kEraseScreen[] = "\x1b[2J";
  // Goes straight to libvterm, past Feed. The sequence leaves the cursor where it is, and the - 1
  // drops the literal's closing NUL.
  vterm_input_write(vt_, kEraseScreen, sizeof kEraseScreen - 1);
}

VTermScreenCell VtermEmulator::CellAt(int column, int row) const {
  VTermScreenCell cell{};
  // VTermPos is row first. For a position outside the grid the cell stays zeroed, which Text reads
  // as a blank.
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
  return cell;
}

std::string VtermEmulator::Text(int row, int first_column, int last_column) const {
  std::string text;
  for (int column = first_column; column <= last_column; ++column) {
    const VTermScreenCell cell = CellAt(column, row);
    // Zero marks an empty cell and -1 the right half of a wide character. Both give a space, so a
    // wide character reads as itself plus a blank.
    if (cell.chars[0] == 0 || cell.chars[0] == static_cast<std::uint32_t>(-1)) {
      text += ' ';
      continue;
    }
    // Further entries are combining marks. A full cell has no closing zero, hence the bound.
    for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k)
      AppendUtf8(text, cell.chars[k]);
  }
  return text;
}

CellLook VtermEmulator::LookAt(int column, int row) const {
  const VTermScreenCell cell = CellAt(column, row);
  CellLook look;
  look.foreground = ColourOf(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  look.background = ColourOf(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  look.bold = cell.attrs.bold != 0;
  return look;
}

// Reads the state layer, where the current attributes live, not a cell. value is reused, so each
// result is taken out before the next query overwrites it.
CellLook VtermEmulator::Pen() const {
  CellLook look;
  VTermState* state = vterm_obtain_state(vt_);
  VTermValue value{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  look.foreground = ColourOf(value.color, VTERM_COLOR_IS_DEFAULT_FG(&value.color));
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  look.background = ColourOf(value.color, VTERM_COLOR_IS_DEFAULT_BG(&value.color));
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &value);
  look.bold = value.boolean != 0;
  return look;
}

VTermPos VtermEmulator::Cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
  return position;
}

EmulatorModes VtermEmulator::Modes() {
  EmulatorModes modes;
  modes.title = title;
  modes.icon_name = icon_name;
  modes.alternate_screen = alternate_screen;
  modes.reverse_video = reverse_video;
  modes.mouse = mouse;
  // The emulator encodes a key by its modes; the bytes are caught here
  // instead of going back to the program.
  std::string answer;
  // From here until key_probe_ is cleared, output lands in the local answer. The pointer must be
  // null again before returning, or later answers would be written to a dead string.
  key_probe_ = &answer;
  const auto key_bytes = [&](VTermKey key) {
    answer.clear();
    vterm_keyboard_key(vt_, key, VTERM_MOD_NONE);
    return answer;
  };
  modes.up_key = key_bytes(VTERM_KEY_UP);
  modes.keypad_five_key = key_bytes(VTERM_KEY_KP_5);
  modes.enter_key = key_bytes(VTERM_KEY_ENTER);
  answer.clear();
  vterm_keyboard_start_paste(vt_);
  modes.paste_start = answer;
  // Closes the paste just begun. The probe is still set, so any closing bytes are dropped with
  // answer.
  vterm_keyboard_end_paste(vt_);
  key_probe_ = nullptr;
  VTermState* state = vterm_obtain_state(vt_);
  VTermColor foreground{}, background{};
  vterm_state_get_default_colors(state, &foreground, &background);
  // A default colour may be held as a palette index, so it is converted before its rgb members are
  // read.
  vterm_state_convert_color_to_rgb(state, &foreground);
  vterm_state_convert_color_to_rgb(state, &background);
  const auto rgb = [](const VTermColor& c) {
    // Red 12h, green 34h and blue 56h pack to 123456h.
    return std::uint32_t{c.rgb.red} << 16 | std::uint32_t{c.rgb.green} << 8 | c.rgb.blue;
  };
  modes.default_foreground = rgb(foreground);
  modes.default_background = rgb(background);
  return modes;
}

// Sorts colours as ColourOf does, but into one int. foreground picks which default mark to test,
// so it must match the side the colour came from.
int VtermColourIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -2;
}
