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

  function inject() {
    var style = document.getElementById(STYLE_ID);
    if (!style) {
      style = document.createElement('style');
      style.id = STYLE_ID;
      (document.head || document.documentElement).appendChild(style);
    }
    // Only a different text is written: the observer below watches this
    // node too, and an unconditional write would wake it on every check, a
    // loop that starves the renderer.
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
    observer.observe(document.documentElement, { childList: true, subtree: true });
  }
})();
