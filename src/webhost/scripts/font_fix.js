// Font fix: the provider's pages name font families that this desktop does
// not have; each gets a local stand-in, and the page's text runs in the
// desktop's font. Runs in every frame at document creation; a document
// gets one set of listeners however often it runs.
//
// The first and the last alias family (the provider's system-font keyword
// and its colour-emoji family) are settings of the build: the program puts
// each in place of its KUMULO_FONT_ALIAS_ name below when it loads this
// text, as a string literal holding the quoted CSS family name.
//
// The aliases stand for the desktop's own fonts: its interface font and its
// colour-emoji font, which the program puts in place of the KUMULO_DESKTOP_
// names the same way (an empty string when the desktop names none). The
// Windows families behind them are only a fallback, for a desktop that has
// those fonts and names no others.
(function () {
  'use strict';
  var STYLE_ID = 'kumulo-win-font-fix';
  function sources(desktopFamily, fallbacks) {
    return (desktopFamily ? 'local(' + desktopFamily + '),' : '') + fallbacks;
  }
  var TEXT_FONTS = sources(KUMULO_DESKTOP_TEXT_FONT, 'local("Segoe UI"),local("Arial")');
  var EMOJI_FONTS = sources(KUMULO_DESKTOP_EMOJI_FONT, 'local("Segoe UI Emoji"),local("Segoe UI Symbol")');
  var aliases = [
    [KUMULO_FONT_ALIAS_SYSTEM, TEXT_FONTS],
    ['"BlinkMacSystemFont"', TEXT_FONTS],
    ['"SF Pro Text"', TEXT_FONTS],
    ['"SF Pro Display"', TEXT_FONTS],
    ['"SF Pro"', TEXT_FONTS],
    ['"SFNS Text"', TEXT_FONTS],
    ['"SFNSDisplay"', TEXT_FONTS],
    ['".SF NS Text"', TEXT_FONTS],
    ['".SF NS Display"', TEXT_FONTS],
    ['"Helvetica Neue"', TEXT_FONTS],
    [KUMULO_FONT_ALIAS_COLOR_EMOJI, EMOJI_FONTS]
  ];
  var css = '';
  for (var i = 0; i < aliases.length; i++) {
    css += '@font-face{font-family:' + aliases[i][0] + ';src:' + aliases[i][1] + ';}';
  }
  css += 'html,body,p,span,div,li,td,th,input,textarea,[contenteditable],.ck-content,.ProseMirror' +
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
