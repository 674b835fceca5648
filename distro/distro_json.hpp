#pragma once
#include <boost/fusion/include/adapt_struct.hpp>

#include "distro/distro.hpp"

// The distribution file's keys are the members' names.
BOOST_FUSION_ADAPT_STRUCT(lacuret::distro::tool_patch, url, sha1, relative_dest_file)
BOOST_FUSION_ADAPT_STRUCT(lacuret::distro::tool, name, url, sha1, root, path, target, module_path, relative_dest_file,
                          patches)
BOOST_FUSION_ADAPT_STRUCT(lacuret::distro::json::tool_item, name, platforms)
BOOST_FUSION_ADAPT_STRUCT(lacuret::distro::distro_t, modes, distro)
