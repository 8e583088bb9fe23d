// The D'Bridge configuration scanner: finds the line of DBRIDGE.CFG that
// begins with a keyword and cuts its value out. Owns SourceFile, CurrentLine
// and KeyPrefix.
#pragma once

#include <cstdint>

#include "text/short_string.h"
#include "text/text_file.h"

extern TextFile SourceFile;
extern ShortString CurrentLine;
extern ShortString KeyPrefix;

// The rows of KeywordTable, in the order the conversion searches them.
enum KeywordNumber : std::uint8_t {
  OperatorNameKeyword,
  SystemNameKeyword,
  NetKeyword,
  NodeKeyword,
  NodelistKeyword,
  DiskBasedQueueKeyword,
  EchoAreaKeyword,
  NetworkMailPathKeyword,
};

struct KeywordRow {
  const char* keyword;   // upper case
  std::uint8_t removed;  // characters erased from the front of the line
  bool first_word_only;  // the value is the first blank-separated word
  bool drop_last;        // the value's last character is removed
};

extern const KeywordRow KeywordTable[8];

// Binds SourceFile to "Dbridge.cfg" and opens it for reading (then CheckIo).
void OpenSource();

// Opens SourceFile again at its first line (then CheckIo).
void RewindSource();

// Reads from where SourceFile stands until a line begins with keyword (any
// letter case) or the file ends; true when one did.
bool FindKeyword(const ShortString& keyword);

// FindKeyword for a row of the table.
bool FindKeyword(KeywordNumber row);

// After a match: cuts CurrentLine down to the row's value and returns it
// (not for EchoAreaKeyword).
ShortString ExtractValue(KeywordNumber row);

// The words of an "ECHO AREA" line after the keyword; the path has lost its
// last character, the id is as written (not yet padded).
struct EchoAreaFields {
  ShortString id;
  ShortString name;
  ShortString path;
};

// After a match of EchoAreaKeyword: its id, name and path.
EchoAreaFields ExtractEchoArea();
