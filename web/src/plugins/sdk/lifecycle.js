// Page enter and exit for a plug-in's root component. A host that keeps the
// panel alive while hidden provides `isKeepAlive` = true; then every hide is
// an exit and every show an enter. onEnter and onExit strictly alternate.
import { inject, onActivated, onDeactivated, onMounted, onUnmounted, unref } from 'vue';

export function usePageLifecycle(onEnter, onExit) {
  const isKeepAlive = inject('isKeepAlive', false);
  let entered = false;
  const enter = () => {
    if (entered) return;
    onEnter?.();
    entered = true;
  };
  const exit = () => {
    if (!entered) return;
    onExit?.();
    entered = false;
  };
  onMounted(enter);
  onActivated(() => {
    if (unref(isKeepAlive)) enter();
  });
  onDeactivated(() => {
    if (unref(isKeepAlive)) exit();
  });
  onUnmounted(exit);
}
