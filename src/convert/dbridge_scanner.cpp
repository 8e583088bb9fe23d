// The D'Bridge configuration scanner: a line is recognised only by its first
// characters (any letter case), a value only by a fixed count cut from the
// front and, for some keywords, by blank-separated words. Owns SourceFile,
// CurrentLine and KeyPrefix.
#include "convert/dbridge_scanner.h"

#include "text/program_stop.h"

const NumberedSourceFile ThisFile(29);

TextFile SourceFile;
ShortString CurrentLine;
ShortString KeyPrefix;

const KeywordRow KeywordTable[8] = {
    // keyword, removed, first word only, drop last
    {"OPERATOR NAME", 14, false, false},     // the sysop's name
    {"SYSTEM NAME", 12, false, false},       // the origin line offered
    {"NET", 6, false, false},                // the net number
    {"NODE", 6, false, false},               // the node number
    {"NODELIST", 9, true, true},             // the nodelist directory, less its "\"
    {"DISK-BASED QUEUE", 19, true, true},    // the outbound directory, less its "\"
    {"ECHO AREA", 9, false, true},           // id, name, path: only the path loses one
    {"NETWORK MAIL PATH", 19, false, true},  // the NetMail path, less its last character
};

namespace {

void DropLastCharacter(ShortString& text) {
  if (text.length > 0) Erase(text, text.length, text.length);
}

}  // namespace

void OpenSource() {
  AssignFile(SourceFile, ToShortString("Dbridge.cfg"));
  OpenForReading(SourceFile);
  CheckIo();
}

void RewindSource() {
  OpenForReading(SourceFile);
  CheckIo();
}

bool FindKeyword(const ShortString& keyword) {
  // At least one line is read even at the end of the file (it reads as
  // empty and matches nothing), and the last line is tested like any other.
  for (;;) {
    CurrentLine = ReadLine(SourceFile);
    CheckIo();
    KeyPrefix = Slice(UpperCaseText(CurrentLine), 1, keyword.length);
    if (KeyPrefix == keyword) return true;
    const bool at_end = AtEnd(SourceFile);
    CheckIo();
    if (at_end) return false;
  }
}

bool FindKeyword(KeywordNumber row) {
  return FindKeyword(ToShortString(KeywordTable[row].keyword));
}

ShortString ExtractValue(KeywordNumber row) {
  const KeywordRow& entry = KeywordTable[row];
  Erase(CurrentLine, 1, entry.removed);
  // The first word is taken before the last character goes, so text after
  // the word never reaches the value.
  if (entry.first_word_only) CurrentLine = WordAt(1, CurrentLine, BlankOnly);
  if (entry.drop_last) DropLastCharacter(CurrentLine);
  return CurrentLine;
}

EchoAreaFields ExtractEchoArea() {
  Erase(CurrentLine, 1, KeywordTable[EchoAreaKeyword].removed);
  EchoAreaFields fields;
  fields.id = WordAt(1, CurrentLine, BlankOnly);
  fields.name = WordAt(2, CurrentLine, BlankOnly);
  fields.path = WordAt(3, CurrentLine, BlankOnly);
  DropLastCharacter(fields.path);
  return fields;
}
