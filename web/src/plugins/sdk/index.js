// Support code every plug-in entry bundles a copy of.
export { PluginConfigParser } from './config-parser.js';
export { CommonUtils } from './common-utils.js';
export { PlatformUtils } from './platform-utils.js';
export { PluginCoreAPI, setPluginCoreAPI, pluginInvoke } from './core-api.js';
export { usePageLifecycle } from './lifecycle.js';
export { definePlugin } from './define-plugin.js';
export { pluginLanguage, createTranslator, hostText } from './i18n.js';
