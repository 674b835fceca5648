/*
 * Points the source directory link of an Eclipse project file at a given source root. The links
 * are read into a list, written as XML to a temporary file beside the project file, and that text
 * is then joined to the untouched beginning of the original.
 */
#include "convention/building/eclipse_project.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <system_error>

#include "console/log.hpp"
#include "qeb/file.hpp"

namespace eclipse_parser {
namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace {
const std::string SOURCE_DIRECTORY_LINK = "[Source directory]";
const std::string TEMPORARY_NAME = ".temporary";
const std::string LINKED_RESOURCES_TAG = "<linkedResources>";
const std::string CLOSING_TAG = "</projectDescription>";
// Must match the first line write produces, since its length decides how much of the temporary
// file is skipped.
const std::string XML_DECLARATION = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Deletes the temporary file however the rewrite ends.
struct temporary_file {
  // Errors are ignored on removal because the destructor may run while an exception is already
  // under way.
  fs::path path;
  ~temporary_file() {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};
}  // namespace

std::vector<eclipse_parser> read(const std::string& project_file) {
  pt::ptree tree;
  pt::read_xml(project_file, tree);
  std::vector<eclipse_parser> links;
  // Throws when the project has no linkedResources element, as do the lookups of name and type
  // below when a link lacks them.
  for (const auto& [key, node] : tree.get_child("projectDescription.linkedResources")) {
    // Comments inside the element are children too, under another key.
    if (key != "link") continue;
    eclipse_parser link;
    link.name = node.get<std::string>("name");
    link.type = node.get<std::string>("type");
    if (auto location = node.get_optional<std::string>("location")) {
      link.location = *location;
    } else {
      // A link with neither location nor locationURI throws here.
      link.location = node.get<std::string>("locationURI");
      link.location_is_uri = true;
    }
    links.push_back(std::move(link));
  }
  return links;
}

void write(std::vector<eclipse_parser> links, std::string& file, std::string source_root) {
  pt::ptree tree;
  for (const auto& link : links) {
    // add appends a new link node each time, where put would overwrite the first one.
    auto& node = tree.add("linkedResources.link", "");
    node.add("name", link.name);
    node.add("type", link.type);
    node.add(link.location_is_uri ? "locationURI" : "location",
             link.name == SOURCE_DIRECTORY_LINK ? source_root : link.location);
  }
  std::ostringstream text;
  // An indent of 0 keeps the elements on one line; only the declaration ends in a line break.
  pt::write_xml(text, tree, pt::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
  qeb::file::from_string(file, text.str());
}

void change_linkedResources_project_eclipse(const fs::path& project_file, const std::string& source_root) {
  // Read before anything is written, so a file that cannot be parsed is left as it was.
  const auto links = read(project_file.string());
  const std::string old = qeb::file::to_string(project_file.string());
  // A self-closed linkedResources element passes read but is not found here.
  const auto start = old.find(LINKED_RESOURCES_TAG);
  if (start == std::string::npos) {
    // The element is there (read found it) but not as a bare start tag: cutting the text there would break it.
    lacuret::log::debug() << "no literal " << LINKED_RESOURCES_TAG << " in " << project_file.string()
                          << ", left unchanged" << std::endl;
    lacuret::log::reset_color();
    return;
  }
  // Created before write runs, so the file goes even when a later step throws.
  temporary_file temporary{project_file.parent_path() / TEMPORARY_NAME};
  std::string temporary_name = temporary.path.string();
  write(links, temporary_name, source_root);
  // Drops the declaration's 38 characters and its line break, so the body starts at offset 39 with
  // the first element.
  const std::string body = qeb::file::to_string(temporary_name).substr(XML_DECLARATION.size() + 1);
  qeb::file::from_string(project_file.string(), old.substr(0, start) + body + CLOSING_TAG);
}
}  // namespace eclipse_parser
