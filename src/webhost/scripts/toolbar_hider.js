// Toolbar hider: collapses the hosted application's own top toolbar, whose
// place the window's title bar takes. The toolbar stays in the document at
// full width, zero high and invisible: the application measures its width
// to lay out its buttons and rebuilds half a bar when it is removed. Runs
// in every frame; safe to run again.
(function () {
  'use strict';
  var STYLE_ID = 'kumulo-win-toolbar-hide';
  var css =
    '.cloudos-toolbar-view,header.cloudos-toolbar.app,header.cloudos-toolbar,.cw-toolbar,' +
    'header.cloudos-toolbar .toolbar-view,.cloudos-toolbar-view .toolbar-view,[class*="cloudos-toolbar"]{' +
    'position:absolute!important;top:0!important;left:0!important;width:100%!important;' +
    'height:0!important;min-height:0!important;max-height:0!important;margin:0!important;' +
    'padding:0!important;border:0!important;opacity:0!important;visibility:hidden!important;' +
    'pointer-events:none!important;z-index:-1!important;}';

  // The style is a child of the document element, where the bar is too,
  // not of the head: pages rewrite their head and body, hardly ever the
  // document element's own children, and one watch on those children then
  // sees every removal that can take the style away.
  function inject() {
    var parent = document.documentElement;
    if (!parent) return;
    var style = document.getElementById(STYLE_ID);
    if (!style) {
      style = document.createElement('style');
      style.id = STYLE_ID;
      parent.appendChild(style);
    }
    // Only a different text is written: a write wakes observers of this
    // node, the page's own included, even when the text is the same.
    if (style.textContent !== css) style.textContent = css;
  }

  inject();
  if (!window.__kumuloBaseToolbarObserver) {
    var observer = new MutationObserver(function () {
      if (window.__kumuloBaseToolbarPending) return;
      window.__kumuloBaseToolbarPending = true;
      requestAnimationFrame(function () {
        window.__kumuloBaseToolbarPending = false;
        inject();
      });
    });
    window.__kumuloBaseToolbarObserver = observer;
    // The document element's own children only: the page's changes deeper
    // in the document make no record for this observer, so a page that
    // changes its document heavily pays nothing for it.
    observer.observe(document.documentElement, { childList: true });
    // What the observer cannot see, a document element replaced as a
    // whole, loses the style with it; the top document puts it back when a
    // load of the window starts and when its page is shown, by itself
    // rather than from the program (see the font fix).
    if (window === window.top) {
      window.addEventListener('beforeunload', inject);
      window.addEventListener('pageshow', inject);
    }
  }
})();
