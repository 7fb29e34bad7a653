// Texts the panel shows for times and file sizes.

const pad2 = (n) => String(n).padStart(2, '0');

/** Range time: MM:SS-mmm, with HH: in front from one hour on (00:05-250). */
export function formatRangeTime(seconds) {
  const total = Math.max(0, Math.round((Number(seconds) || 0) * 1000));
  const ms = total % 1000;
  const s = Math.floor(total / 1000) % 60;
  const m = Math.floor(total / 60000) % 60;
  const h = Math.floor(total / 3600000);
  const head = h > 0 ? `${pad2(h)}:` : '';
  return `${head}${pad2(m)}:${pad2(s)}-${String(ms).padStart(3, '0')}`;
}

/** A length in the range form without milliseconds (MM:SS, HH:MM:SS from one hour on). */
export function formatLength(seconds) {
  const total = Math.max(0, Math.floor(Number(seconds) || 0));
  const s = total % 60;
  const m = Math.floor(total / 60) % 60;
  const h = Math.floor(total / 3600);
  return `${h > 0 ? `${pad2(h)}:` : ''}${pad2(m)}:${pad2(s)}`;
}

/** Player time: two-digit minutes and seconds with one decimal (00:05.3). */
export function formatPlayerTime(seconds) {
  const tenths = Math.max(0, Math.round((Number(seconds) || 0) * 10));
  const m = Math.floor(tenths / 600);
  const s = (tenths % 600) / 10;
  return `${pad2(m)}:${s.toFixed(1).padStart(4, '0')}`;
}

/** "总时长: 00:03 (限制: 5s)"; without a limit "(限制: 无)". */
export function totalLengthText(length, limit) {
  return `总时长: ${formatLength(length)} (限制: ${limit ? `${limit}s` : '无'})`;
}

const UNITS = ['B', 'KB', 'MB', 'GB'];

/** 1536 -> "1.5 KB"; two decimals at most, trailing zeros dropped. */
export function fileSizeText(bytes) {
  const size = Number(bytes) || 0;
  if (size <= 0) return '0 B';
  const index = Math.min(UNITS.length - 1, Math.floor(Math.log(size) / Math.log(1024)));
  const value = Math.round((size / 1024 ** index) * 100) / 100;
  return `${value} ${UNITS[index]}`;
}
