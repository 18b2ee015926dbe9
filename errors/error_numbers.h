#pragma once
// The program's error numbers: what a failing step hands to RaiseError, and what the error notice
// and the fatal report show. The numbers are those the program showed under DOS, so a user's
// report of one means the same failure on every host. Depends on nothing, so that the host's
// files and commands can give their failures in these numbers too.

namespace vkar {

constexpr int kOutOfRange = 5;       // an argument outside its range: cursor, colour, character
                                     // code, tone, pause, music item
constexpr int kOverflow = 6;         // a number too large for single precision, or not finite
constexpr int kOutOfMemory = 7;      // not enough memory to start a program
constexpr int kOtherRefusal = 51;    // a refusal of the host that no other number names
constexpr int kFileNotFound = 53;    // the file, or the program to run, is not there
constexpr int kDeviceFailure = 57;   // the disk reports a general failure (an I/O error)
constexpr int kDiskFull = 61;        // the disk is full: fewer bytes written than asked
constexpr int kInputPastEnd = 62;    // the file ends before what is being read
constexpr int kTooManyFiles = 67;    // no file handle is free
constexpr int kWriteProtected = 70;  // the disk is write-protected (a read-only file system)
constexpr int kAccessDenied = 75;    // access denied: no permission, a read-only file, a directory
                                     // where a file belongs
constexpr int kPathNotFound = 76;    // a directory on the way to the file is not there

}  // namespace vkar
