/*
 * Gives libcurl's easy handle and header list unique_ptr owners whose deleters call libcurl's own
 * cleanup, so early returns leak neither.
 */
#pragma once
// Owners of libcurl's handles.

#include <curl/curl.h>

#include <memory>

namespace pilloscope::updating {

struct CurlEasyDelete {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDelete>;

struct CurlListDelete {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDelete>;

} // namespace pilloscope::updating
