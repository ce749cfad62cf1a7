// The home view's offer to install a copy that runs from wherever it was
// downloaded. Shown only inside the host, while the copy is not installed,
// until the user installs it or says no for good.

export const INSTALL_OFFER = {
  title: '安装到本机',
  text: '现在是便携模式：安装后有桌面与开始菜单快捷方式，可在「应用和功能」中卸载，当前数据会一并带上。',
  install: 'desk-install',
  dismiss: 'install-offer-off',
  dismissText: '不再提示',
};

// `host`: the host record (null outside the host); `off`: the user dismissed it.
export function installOfferShown(host, off) {
  return !!host && host.app === 'deskloom' && host.installed === false && off !== true;
}
