// Builds a plug-in's run-time object (IPlugin) when its entry module is
// evaluated: built-in identity, root component, the three operations, then
// the compiled-in manifest merged over it, and the page's registration call.
import * as framework from 'vue';
import { PluginConfigParser } from './config-parser.js';
import { setPluginCoreAPI } from './core-api.js';
import { followHostLanguage } from './i18n.js';

/**
 * @param info      built-in identity {id, name, title, version}
 * @param component the root component (props `popup`, `data`)
 * @param manifest  the plug-in's index.json, as text or object
 * @param localized optional {zh: {name, description}, en: {...}}: what the
 *                  host shows for the plug-in in each interface language
 */
export function definePlugin(info, component, manifest, localized = undefined) {
  const plugin = {
    ...info,
    component,
    ...(localized ? { localized } : {}),
    install(api) {
      setPluginCoreAPI(api);
      followHostLanguage(api);
      const sameFramework = api?.coreFramework === framework;
      if (!sameFramework) {
        throw new Error(`${info.name}: 插件的 UI 框架域与主程序不一致，无法安装`);
      }
      console.log('[Plugin] ' + info.name + ' 正在执行安装...' + sameFramework);
    },
    mount() {
      console.log('[Plugin] Mount: ' + info.name);
    },
    unmount() {
      console.log('[Plugin] unmount: ' + info.name);
    },
  };
  PluginConfigParser.mergeConfig(plugin, manifest);
  if (typeof window !== 'undefined' && typeof window.__Fennlow_RegisterPlugin__ === 'function') {
    window.__Fennlow_RegisterPlugin__(plugin);
  }
  console.log('你好，我是插件！', plugin);
  return plugin;
}
