// The editor's texts in one table per language. The language follows the
// system's unless the user picked one (View > Language, kept in the store).
import { ref } from 'vue';
import zh from '../locales/zh.json';
import en from '../locales/en.json';

export const TABLES = { zh, en };
export const LOCALES = ['zh', 'en'];

/** 'zh' for any Chinese system language, else 'en'. */
export function systemLocale(languages) {
  for (const l of languages ?? []) {
    if (/^zh\b/i.test(l)) return 'zh';
    if (/^en\b/i.test(l)) return 'en';
  }
  return 'en';
}

export const locale = ref(systemLocale(typeof navigator === 'undefined' ? [] : navigator.languages ?? [navigator.language]));

/** The text for `key` in the current language, with {name} placeholders filled. */
export function t(key, params) {
  const text = TABLES[locale.value]?.[key] ?? TABLES.en[key] ?? key;
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (m, k) => (k in params ? String(params[k]) : m));
}
