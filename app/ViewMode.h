// SPDX-License-Identifier: MIT
#pragma once

// The view mode: loads the DICOM file and lists its elements, sequence items nested, on
// standard output. 1 when the file was loaded and listed; 0 after "Error loading filename"
// on standard error, or after the listing when the file changed meanwhile (its size, times, or
// a mapped value's lost pages), with a line naming it on standard error.
int ViewFile(const char* fileName);
