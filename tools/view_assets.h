// The files of the viewer's page, built into the tool (view_assets.cpp is
// generated from viewer/ and uPlot's npm package), so `reduct view` serves
// them from memory and the page loads nothing from anywhere else.
#ifndef REDUCT_TOOLS_VIEW_ASSETS_H
#define REDUCT_TOOLS_VIEW_ASSETS_H

#include <cstddef>

namespace reduct::tool::view {

struct Asset {
    const char* path;  // as requested, e.g. "/app.js"
    const char* contentType;
    const unsigned char* data;
    std::size_t size;
};

extern const Asset VIEW_ASSETS[];
extern const std::size_t VIEW_ASSET_COUNT;

}  // namespace reduct::tool::view

#endif  // REDUCT_TOOLS_VIEW_ASSETS_H
