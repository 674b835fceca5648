#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace efsw {
// What is known of one path; numbers stay 0 when reading fails.
class FileInfo {
 public:
  static bool exists(const std::string& filePath);
  static bool isLink(const std::string& filePath);
  static bool inodeSupported();

  FileInfo();
  explicit FileInfo(const std::string& filepath);
  FileInfo(const std::string& filepath, bool linkInfo);

  bool operator==(const FileInfo& other) const;
  bool operator!=(const FileInfo& other) const { return !(*this == other); }
  bool sameInode(const FileInfo& other) const { return Inode == other.Inode; }

  void getInfo();
  void getRealInfo();
  bool isDirectory() const;
  bool isRegularFile() const;
  bool isReadable() const;
  bool isLink() const;
  std::string linksTo() const;
  bool exists() const;

  std::string Filepath;
  std::uint64_t ModificationTime = 0;
  // Sub-second part of the modification time: changes within one second must not be missed.
  std::uint64_t ModificationTimeNsec = 0;
  std::uint64_t Size = 0;
  std::uint32_t OwnerId = 0;
  std::uint32_t GroupId = 0;
  std::uint32_t Permissions = 0;
  std::uint64_t Inode = 0;

 private:
  void read(bool followLinks);
};

using FileInfoMap = std::map<std::string, FileInfo>;
}  // namespace efsw
