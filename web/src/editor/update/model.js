// Pure helpers of the update screen.

/** A byte count for people: "812 KB", "48.3 MB", "1.20 GB". */
export function formatBytes(n) {
  if (!Number.isFinite(n) || n < 0) return '';
  if (n < 1024) return `${n} B`;
  const units = ['KB', 'MB', 'GB'];
  let v = n / 1024;
  let i = 0;
  while (v >= 1024 && i < units.length - 1) {
    v /= 1024;
    i += 1;
  }
  return `${v >= 100 ? Math.round(v) : v.toFixed(v >= 10 ? 1 : 2)} ${units[i]}`;
}

/** Whole percent 0..100 of a download; 0 while the total is unknown. */
export function percentOf(received, total) {
  if (!(total > 0) || !(received >= 0)) return 0;
  return Math.min(100, Math.floor((received * 100) / total));
}

/** The locale key that says how the package will be installed. */
export function installerKey(method) {
  return ['apt-get', 'pkexec', 'desktop'].includes(method) ? `update_installer_${method}` : 'update_installer_desktop';
}
