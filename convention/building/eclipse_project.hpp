#pragma once
#include <filesystem>
#include <string>
#include <vector>

// The linked resources of the Eclipse project file that CMake's Eclipse generators write.
namespace eclipse_parser {
struct eclipse_parser {
  std::string name;
  std::string type;
  std::string location;
  // The location came from "locationURI" rather than "location".
  bool location_is_uri = false;
};

// The links of projectDescription.linkedResources, in document order.
std::vector<eclipse_parser> read(const std::string& project_file);

// Writes a document holding one "linkedResources" element with the links, "[Source directory]" pointing at
// source_root; no links give the XML declaration alone.
void write(std::vector<eclipse_parser> links, std::string& file, std::string source_root);

// Re-points "[Source directory]" of the project file at source_root, keeping the other links. The file is
// replaced whole, so an interrupted rewrite leaves the old one.
void change_linkedResources_project_eclipse(const std::filesystem::path& project_file, const std::string& source_root);
}  // namespace eclipse_parser
