// Where the page runs.

export class PlatformUtils {
  /**
   * True inside the Fennlow host: its script bridge is on the page (desktop
   * window and browser mode both get it) or the user agent names the host.
   */
  static isDesktopHost() {
    if (typeof window === 'undefined') return false;
    if (typeof window.fennlow?.invoke === 'function') return true;
    const ua = typeof navigator === 'undefined' ? '' : navigator.userAgent || '';
    return /\bFennlow\b/i.test(ua);
  }
}
