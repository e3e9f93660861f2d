#include "orlune/host/bridge.h"

namespace orlune::host {
namespace {

// Runs at document start in the top frame, before any script of the page.
// Requests go to the host as JSON text through the web view's message
// channel: WebKitGTK's "orlune" message handler, or WebView2's
// chrome.webview. The host answers by calling __answer (with the id and the
// mark of the page that asked) and delivers events through __deliver.
constexpr std::string_view kBridgeScript = R"js((function () {
  "use strict";
  if (window.top !== window || "__ORLUNE__" in window) return;
  var channel = (window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.orlune) || (window.chrome && window.chrome.webview);
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var pending = new Map();
  var handlers = new Map();
  var nextId = 1;
  // This document's mark. A page loaded anew counts its ids from 1 again;
  // the host addresses each answer to the id and the mark of the page that
  // asked, so that an answer meant for an earlier page is dropped here.
  var page = (function () {
    var words = new Uint32Array(4);
    crypto.getRandomValues(words);
    return Array.prototype.map.call(words, function (w) { return w.toString(16); }).join("-");
  })();

  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post(JSON.stringify({ id: id, page: page, name: String(name),
                              args: args === undefined ? {} : args }));
      } catch (e) {
        pending.delete(id);
        reject(String(e && e.message ? e.message : e));
      }
    });
  }

  function listen(event, handler) {
    return invoke("event.listen", { event: event }).then(function (id) {
      handlers.set(id, handler);
      return function () {
        handlers.delete(id);
        return invoke("event.unlisten", { event: event, id: id });
      };
    });
  }

  var api = {
    // The product website's host, fixed when the installer was built.
    websiteHost: @WEBSITE_HOST@,
    invoke: invoke,
    listen: listen,
    window: {
      minimize: function () { return invoke("window.minimize"); },
      close: function () { return invoke("window.close"); },
      startDragging: function () { return invoke("window.start_dragging"); },
      toggleMaximize: function () { return invoke("window.toggle_maximize"); }
    },
    opener: {
      openUrl: function (url) { return invoke("opener.open_url", { url: url }); }
    }
  };
  Object.defineProperty(api, "__answer", {
    value: function (id, ok, value, to) {
      if (to !== page) return;
      var call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value); else call.reject(value);
    }
  });
  Object.defineProperty(api, "__deliver", {
    value: function (ids, payload) {
      ids.forEach(function (id) {
        var handler = handlers.get(id);
        if (handler) {
          try { handler(payload); } catch (e) { setTimeout(function () { throw e; }); }
        }
      });
    }
  });
  Object.freeze(api.window);
  Object.freeze(api.opener);
  Object.freeze(api);
  Object.defineProperty(window, "__ORLUNE__", { value: api, enumerable: true });

  // Drag region: a press of the primary button on the element itself moves
  // the window; a double click asks for the maximize toggle.
  document.addEventListener("mousedown", function (e) {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.hasAttribute("data-orlune-drag-region")) return;
    e.preventDefault();
    invoke(e.detail === 2 ? "window.toggle_maximize" : "window.start_dragging").catch(function () {});
  });

  // The URL opener's link handler: new-window links to web, mail and phone
  // addresses go to the user's default handler; the window stays on the page.
  var openable = /^(https?:|mailto:|tel:)/i;
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var node = e.target;
    while (node && !(node instanceof HTMLAnchorElement || node instanceof SVGAElement)) {
      node = node.parentNode;
    }
    if (!node) return;
    var href = node instanceof SVGAElement ? node.href.animVal : node.href;
    var target = node instanceof SVGAElement ? node.target.animVal : node.target;
    if (!href || !(target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(href, document.baseURI).href; } catch (_) { return; }
    if (!openable.test(url)) return;
    e.preventDefault();
    invoke("opener.open_url", { url: url }).catch(function () {});
  });
})();
)js";

}  // namespace

std::string bridge_script(std::string_view website_host) {
    // A JSON string is a script string literal: the host stays one value.
    const std::string literal =
        Json(std::string(website_host)).dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string script(kBridgeScript);
    constexpr std::string_view kPlaceholder = "@WEBSITE_HOST@";
    script.replace(script.find(kPlaceholder), kPlaceholder.size(), literal);
    return script;
}

}  // namespace orlune::host
