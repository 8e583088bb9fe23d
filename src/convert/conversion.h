// The conversion of DBRIDGE.CFG into REDOVO.CNF in one forward pass: items
// (A) to (M) of the target, then the conference list. Owns no state.
#pragma once

// Opens both configuration files, writes REDOVO.CNF and asks the operator on
// the way; leaves both files open and the cursor hidden.
void ConvertConfiguration();
