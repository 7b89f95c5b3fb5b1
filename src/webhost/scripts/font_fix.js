// Font fix: the page's text runs in the desktop's font. Runs in every frame
// at document creation; a document gets one set of listeners however often
// it runs.
//
// The font families the provider's style sheets name and no desktop here
// has (its system-font keyword, the other platforms' interface fonts, its
// colour-emoji family) are aliased by the program in the engine's own font
// configuration, for every page at once, so the style text needs no
// per-document font faces for them.
(function () {
  'use strict';
  var STYLE_ID = 'kumulo-win-font-fix';
  var css = 'html,body,p,span,div,li,td,th,input,textarea,[contenteditable],.ck-content,.ProseMirror' +
    '{font-family:"Segoe UI","Helvetica Neue",Arial,sans-serif !important;}';

  function inject() {
    var style = document.getElementById(STYLE_ID);
    if (!style) {
      style = document.createElement('style');
      style.id = STYLE_ID;
      (document.head || document.documentElement).appendChild(style);
    }
    // Only a different text is written: writing the same text again makes
    // the engine work out the style of every element of the page anew.
    if (style.textContent !== css) style.textContent = css;
  }

  inject();
  if (!window.__kumuloWinFontFix) {
    window.__kumuloWinFontFix = true;
    document.addEventListener('DOMContentLoaded', inject);
    // A page that rewrites its head takes the style with it, and nothing
    // watches the head; the top document puts it back when a load of the
    // window starts (the outgoing document stays when the load turns into
    // a download) and when its page is shown, after its load or from the
    // back-forward cache. The page itself does it, when it is needed,
    // rather than the program sending the three scripts (some 16 KB) to be
    // compiled and run again at every load's start and finish.
    if (window === window.top) {
      window.addEventListener('beforeunload', inject);
      window.addEventListener('pageshow', inject);
    }
  }
})();
