// The install's last word to the page. The installer window runs on its own;
// the page only sees which host answers. `last` is the latest /api/host reply
// when the wait ran out (null when nothing answered), `from` the program the
// page was served by.
//   - the same program still answers: the installer window is open and has
//     not installed yet (or was closed without installing);
//   - nothing answers: the window installed and asked this host to quit, but
//     the installed copy did not come up where the page looks for it.
export function installOutcome(last, from) {
  if (last && typeof last === 'object' && last.exePath === from && last.installed !== true) {
    return { kind: 'pending', text: '安装窗口已打开，完成后请从桌面快捷方式打开 Corvalin' };
  }
  return { kind: 'done', text: '安装已完成，请从桌面快捷方式重新打开' };
}
