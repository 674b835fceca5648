/*
 * Keeps the text of the latest error in one string for the whole process, each new error replacing
 * the one before. createLastError() returns the code it was given, so a caller can record and
 * return a failure in one statement.
 */
#include "third/watcher/errors.hpp"

namespace efsw::Errors {
namespace {
std::string LastError;
}

std::string Log::getLastErrorLog() { return LastError; }

Error Log::createLastError(Error err, std::string log) {
  switch (err) {
    case FileNotFound:
      LastError = "File not found ( " + log + " )";
      break;
    case FileRepeated:
      LastError = "File reapeated in watches ( " + log + " )";
      break;
    case FileOutOfScope:
      LastError = "Symlink file out of scope ( " + log + " )";
      break;
    case FileRemote:
      LastError = "File is located in a remote file system, use a generic watcher. ( " + log + " )";
      break;
    case FileNotReadable:
    case Unspecified:
      LastError = log;
      break;
  }
  return err;
}
}  // namespace efsw::Errors
