// Languages offered for recognition ("auto" detects), by Whisper's codes.
export const LANGUAGES = [
  { code: 'auto', name: '自动检测' },
  { code: 'zh', name: '中文' },
  { code: 'yue', name: '粤语' },
  { code: 'en', name: '英语' },
  { code: 'ja', name: '日语' },
  { code: 'ko', name: '韩语' },
  { code: 'fr', name: '法语' },
  { code: 'de', name: '德语' },
  { code: 'es', name: '西班牙语' },
  { code: 'it', name: '意大利语' },
  { code: 'pt', name: '葡萄牙语' },
  { code: 'ru', name: '俄语' },
  { code: 'ar', name: '阿拉伯语' },
  { code: 'hi', name: '印地语' },
  { code: 'th', name: '泰语' },
  { code: 'vi', name: '越南语' },
  { code: 'id', name: '印度尼西亚语' },
  { code: 'tr', name: '土耳其语' },
  { code: 'nl', name: '荷兰语' },
  { code: 'pl', name: '波兰语' },
  { code: 'uk', name: '乌克兰语' },
];

/** The display name of a language code; the code itself when it is not in the list. */
export function languageName(code) {
  return LANGUAGES.find((l) => l.code === code && code !== 'auto')?.name ?? String(code);
}
