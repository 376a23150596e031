/*
 * Creating and closing turn a failure into one message and one entry in `failed`, the list that
 * the caller shares between its files. The error number is taken from the file object, which keeps
 * it past the close.
 */
#include "base/output_files.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace vetrasc {

namespace {

std::string ErrorText(int error) {
  if (error == 0) return std::string();
  return std::string(" (") + std::strerror(error) + ")";
}

}  // namespace

void DeleteOutputFile(const std::string& name) {
  std::error_code error;
  // symlink_status does not follow links, so a link to a folder is itself removed. Without the
  // check, remove would also delete an empty folder.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(name, error))) return;
  std::filesystem::remove(name, error);
}

bool CreateOutputFile(Messages& messages, std::vector<std::string>& failed, OutputFile& file,
                      const std::string& name) {
  if (file.Create(name)) return true;
  messages.PutMessage("cannot create file " + name + ErrorText(file.Error()) + "\n");
  failed.push_back(name);
  return false;
}

bool CloseOutputFile(Messages& messages, std::vector<std::string>& failed, OutputFile& file) {
  // A file closed earlier, or not created, was dealt with then: no second message.
  if (!file.IsOpen()) return !file.Failed();
  if (file.Close()) return true;
  messages.PutMessage("cannot write file " + file.Name() + ErrorText(file.Error()) + "; file deleted\n");
  DeleteOutputFile(file.Name());
  failed.push_back(file.Name());
  return false;
}

}  // namespace vetrasc
