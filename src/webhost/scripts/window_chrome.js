// Window chrome: the window has no native frame, so this draws its title bar
// across the top of the page: a 28-pixel bar whose empty filler is the drag
// area, with Refresh, Minimize, Maximize and Close buttons. A button press
// posts the action's name to the program, which carries it out. A primary
// press on the filler asks the same way for "drag": the program lets the
// window follow the pointer until the button is released, since not every
// web engine honours the filler's app-region. Runs in the program's own
// script world of the top-level document only: the page shares the bar's
// elements but none of this script's state, and neither it nor the frames
// inside it can post to the program. Safe to run again.
(function () {
  'use strict';
  // Never inside a frame, such as the provider's sign-in sheet, where window
  // buttons do not belong.
  if (window !== window.top) return;
  if (window.__kumuloWinChrome) return;
  window.__kumuloWinChrome = true;

  var ROOT_ID = 'kumulo-win-chrome';
  var STYLE_ID = 'kumulo-win-chrome-style';
  var SVG_NS = 'http://www.w3.org/2000/svg';
  var ROOT = '#' + ROOT_ID;

  // The order decides the cascade where selectors are equally specific.
  var css =
    // The provider's toolbar, collapsed as the toolbar hider does it.
    '.cloudos-toolbar-view,header.cloudos-toolbar.app,header.cloudos-toolbar,.cw-toolbar,' +
    'header.cloudos-toolbar .toolbar-view,.cloudos-toolbar-view .toolbar-view,[class*="cloudos-toolbar"]{' +
    'position:absolute!important;top:0!important;left:0!important;width:100%!important;' +
    'height:0!important;min-height:0!important;max-height:0!important;margin:0!important;' +
    'padding:0!important;border:0!important;opacity:0!important;visibility:hidden!important;' +
    'pointer-events:none!important;z-index:-1!important;}' +
    'html{--kumulo-win-chrome-h:28px;height:100%!important;overflow:hidden!important;}' +
    // The bar's height is reserved with a transparent border, not padding;
    // the transform makes the body the containing block of the page's
    // fixed panes, so they start below the bar instead of losing their
    // bottom to it.
    'body{height:100%!important;max-height:100%!important;margin:0!important;' +
    'border-top:var(--kumulo-win-chrome-h) solid transparent!important;box-sizing:border-box!important;' +
    'transform:translateZ(0)!important;overflow:hidden!important;}' +
    // Top-level panes, and panes sized with 100vh, fit in what is left, so
    // that controls pinned to their bottom stay reachable.
    'body > *{max-height:100%!important;box-sizing:border-box!important;}' +
    '[style*="100vh"]{max-height:calc(100vh - var(--kumulo-win-chrome-h))!important;}' +
    ROOT + '{position:fixed;top:0;left:0;right:0;height:var(--kumulo-win-chrome-h);z-index:2147483646;' +
    'display:flex;align-items:stretch;justify-content:flex-end;box-sizing:border-box;pointer-events:none;' +
    'background:#121212;color:#b3b3b3;border-bottom:1px solid rgba(255,255,255,0.08);' +
    'font-family:"Segoe UI",system-ui,sans-serif;}' +
    // Only the empty filler drags the window: buttons nested in a drag
    // region do not get their clicks reliably.
    ROOT + ' .kumulo-win-chrome-drag{flex:1 1 auto;min-width:0;pointer-events:auto;' +
    '-webkit-app-region:drag;app-region:drag;}' +
    ROOT + ' .kumulo-win-chrome-controls{display:flex;align-items:stretch;flex:0 0 auto;height:100%;' +
    'pointer-events:auto;-webkit-app-region:no-drag;app-region:no-drag;}' +
    '@media (prefers-color-scheme: light){' + ROOT +
    '{background:#f5f5f7;color:#6e6e73;border-bottom-color:rgba(0,0,0,0.08);}}' +
    ROOT + ' .kumulo-win-chrome-btn{width:46px;border:0;background:transparent;color:inherit;' +
    'cursor:default;display:inline-flex;align-items:center;justify-content:center;padding:0;' +
    '-webkit-app-region:no-drag;app-region:no-drag;}' +
    ROOT + ' .kumulo-win-chrome-btn--refresh svg{width:12px;height:12px;}' +
    ROOT + ' .kumulo-win-chrome-btn:hover{background:rgba(255,255,255,0.08);color:#fff;}' +
    '@media (prefers-color-scheme: light){' + ROOT +
    ' .kumulo-win-chrome-btn:hover{background:rgba(0,0,0,0.06);color:#1d1d1f;}}' +
    ROOT + ' .kumulo-win-chrome-btn--close:hover{background:#e5484d;color:#fff;}' +
    ROOT + ' svg{display:block;pointer-events:none;width:10px;height:10px;}';

  var BUTTONS = [
    {
      action: 'refresh', label: 'Refresh', extraClass: ' kumulo-win-chrome-btn--refresh', viewBox: '0 0 24 24',
      path: 'M17.65 6.35C16.2 4.9 14.21 4 12 4c-4.42 0-7.99 3.58-7.99 8s3.57 8 7.99 8c3.73 0 ' +
        '6.84-2.55 7.73-6h-2.08c-.82 2.33-3.04 4-5.65 4-3.31 0-6-2.69-6-6s2.69-6 6-6c1.66 0 3.14.69 ' +
        '4.22 1.78L13 11h7V4l-2.35 2.35z'
    },
    { action: 'minimize', label: 'Minimize', extraClass: '', viewBox: '0 0 10 10', path: 'M1 5h8v1H1z' },
    {
      action: 'maximize', label: 'Maximize', extraClass: '', viewBox: '0 0 10 10',
      path: 'M1.5 1.5h7v7h-7zm1 1v5h5v-5z'
    },
    {
      action: 'close', label: 'Close', extraClass: ' kumulo-win-chrome-btn--close', viewBox: '0 0 10 10',
      path: 'M1.2 2.1 2.1 1.2 5 4.1 7.9 1.2 8.8 2.1 5.9 5l2.9 2.9-.9.9L5 5.9 2.1 8.8l-.9-.9L4.1 5z'
    }
  ];

  var lastActionAt = 0;
  var scheduled = false;

  // On the document element beside the bar, not in the head: pages rewrite
  // their head and body, hardly ever the document element's own children,
  // and the observer below then sees every removal that can take the style
  // or the bar away by watching those children alone.
  function ensureStyle() {
    var style = document.getElementById(STYLE_ID);
    if (!style) {
      style = document.createElement('style');
      style.id = STYLE_ID;
      (document.documentElement || document.body).appendChild(style);
    }
    // Only a different text is written: a write wakes observers of this
    // node, the page's own included, even when the text is the same.
    if (style.textContent !== css) style.textContent = css;
  }

  function request(name) {
    try {
      tessalyHost.post(name);
    } catch (ignored) {
      // A document the program's scripts were not put into (an error page
      // of the engine's) has no chrome actions.
    }
  }

  // A press gives "pointerdown" and then "click"; only the first of the two
  // acts, and so does only the first of two presses within 250 ms.
  function action(name) {
    var now = Date.now();
    if (now - lastActionAt < 250) return;
    lastActionAt = now;
    request(name);
  }

  // A primary press on the filler starts a move of the window. Each press
  // gives one "pointerdown", so there is nothing to filter out, and the
  // buttons' 250 ms rule neither holds it back nor is restarted by it.
  function onDragPress(event) {
    if (event.button !== 0) return;
    event.preventDefault();
    request('drag');
  }

  function onControl(event) {
    // Only the primary button acts; a click without a button value is
    // accepted.
    if (event.button !== null && event.button !== undefined && event.button !== 0) return;
    var target = event.target;
    var control = target && typeof target.closest === 'function' ? target.closest('[data-action]') : null;
    if (!control || !event.currentTarget.contains(control)) return;
    event.preventDefault();
    event.stopPropagation();
    action(control.getAttribute('data-action'));
  }

  function icon(viewBox, pathData) {
    var svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('viewBox', viewBox);
    var path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('fill', 'currentColor');
    path.setAttribute('d', pathData);
    svg.appendChild(path);
    return svg;
  }

  function ensureChrome() {
    ensureStyle();
    if (document.getElementById(ROOT_ID)) return;
    var root = document.createElement('div');
    root.id = ROOT_ID;
    root.setAttribute('role', 'banner');
    root.setAttribute('aria-label', 'Window');

    var drag = document.createElement('div');
    drag.setAttribute('class', 'kumulo-win-chrome-drag');
    drag.setAttribute('aria-hidden', 'true');
    drag.addEventListener('pointerdown', onDragPress);
    root.appendChild(drag);

    var controls = document.createElement('div');
    controls.setAttribute('class', 'kumulo-win-chrome-controls');
    for (var i = 0; i < BUTTONS.length; i++) {
      var spec = BUTTONS[i];
      var button = document.createElement('button');
      button.setAttribute('type', 'button');
      button.setAttribute('class', 'kumulo-win-chrome-btn' + spec.extraClass);
      button.setAttribute('data-action', spec.action);
      button.setAttribute('title', spec.label);
      button.setAttribute('aria-label', spec.label);
      button.appendChild(icon(spec.viewBox, spec.path));
      controls.appendChild(button);
    }
    root.appendChild(controls);

    // "pointerdown" acts before any drag handling of the press can swallow
    // the click.
    root.addEventListener('pointerdown', onControl, true);
    root.addEventListener('click', onControl, true);
    // On the document element, not the transformed body, which would make
    // the fixed bar relative to the content area instead of the window.
    (document.documentElement || document.body).appendChild(root);
  }

  function boot() {
    ensureChrome();
    if (!window.__kumuloWinChromeObserver) {
      // A removed bar or style comes back by the next animation frame; any
      // burst of changes costs one check per frame. Both are children of
      // the document element, so its own children are all there is to
      // watch: changes deeper in the page make no record here, and a
      // replaced head or body takes nothing of the bar's with it.
      var observer = new MutationObserver(function () {
        if (scheduled) return;
        scheduled = true;
        requestAnimationFrame(function () {
          scheduled = false;
          ensureChrome();
        });
      });
      window.__kumuloWinChromeObserver = observer;
      observer.observe(document.documentElement, { childList: true });
    }
  }

  if (document.readyState === 'loading') {
    // The bar's style goes in before the page is parsed: added once the
    // page is there, it would make the engine work out the style of every
    // element of the page a second time.
    if (document.documentElement) ensureStyle();
    document.addEventListener('DOMContentLoaded', boot);
  } else {
    boot();
  }
})();
